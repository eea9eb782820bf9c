/*
 * Reads a text property of the root window without blocking: the constructor asks for the name's
 * atom, and repeated calls to Answered poll for that reply and then for the property's. Whichever
 * of the two cookies is set tells which step is due. Polling must stop once Answered returns true,
 * since after the last reply neither cookie is left.
 */
#include "windowing/XcbBackend.h"

#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include "windowing/Display.h"

namespace platform::windowing {

namespace {

// The property's atom asked, then the property itself.
class TXcbRootText final : public TRootTextQuery::TPending {
public:
    explicit TXcbRootText(const char* name)
        : atom_(xcb_intern_atom(Connection(), 1, static_cast<std::uint16_t>(std::strlen(name)), name)) {
        // Polling does not send buffered requests, so without the flush the reply might never
        // come.
        Flush();
    }
    ~TXcbRootText() override {
        if (!DisplayIsOpen()) return;
        // Tells xcb to drop a reply that nobody will fetch any more, which it would otherwise
        // keep.
        if (atom_) xcb_discard_reply(Connection(), atom_->sequence);
        if (property_) xcb_discard_reply(Connection(), property_->sequence);
    }
    bool Answered(std::optional<std::string>& text) override;

private:
    std::optional<xcb_intern_atom_cookie_t> atom_;
    std::optional<xcb_get_property_cookie_t> property_;
};

// The reply if it has come (an error counts as an empty one); false while it has not.
template <typename T>
bool PollReply(unsigned sequence, T*& reply) {
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(Connection(), sequence, &answer, &error) == 0) return false;
    std::free(error);
    reply = static_cast<T*>(answer);
    return true;
}

bool TXcbRootText::Answered(std::optional<std::string>& text) {
    if (!DisplayIsOpen()) return true;
    if (atom_) {
        xcb_intern_atom_reply_t* atom = nullptr;
        if (!PollReply(atom_->sequence, atom)) return false;
        atom_.reset();
        const xcb_atom_t found = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        // The atom was asked for only if it exists, so none means that no such property can be
        // set; text stays untouched.
        if (found == XCB_ATOM_NONE) return true;
        // The length counts four-byte units, so at most 65536 bytes are fetched and a longer value
        // is cut.
        property_ = xcb_get_property(Connection(), 0, Root(), found, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
        Flush();
        return false;
    }
    xcb_get_property_reply_t* reply = nullptr;
    if (!PollReply(property_->sequence, reply)) return false;
    property_.reset();
    if (reply == nullptr) return true;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && (reply->type == XCB_ATOM_STRING || reply->type == AtomOf(TAtom::UTF8_STRING)) && length > 0) {
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        // Only the part before the first NUL counts; a value that starts with one leaves text
        // unset.
        if (const std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
        if (!value.empty()) text = std::move(value);
    }
    std::free(reply);
    return true;
}

}  // namespace

std::unique_ptr<TRootTextQuery::TPending> TXcbBackend::AskRootText(const char* name) {
    if (!DisplayIsOpen()) return nullptr;
    return std::make_unique<TXcbRootText>(name);
}

}  // namespace platform::windowing
