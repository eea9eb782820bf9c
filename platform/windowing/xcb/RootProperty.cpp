#include "windowing/RootProperty.h"

#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include "windowing/Display.h"

namespace platform::windowing {

struct TRootTextQuery::TPending {
    std::optional<xcb_intern_atom_cookie_t> atom;
    std::optional<xcb_get_property_cookie_t> property;
};

TRootTextQuery::TRootTextQuery(const char* name) {
    if (!DisplayIsOpen()) return;
    pending_ = std::make_unique<TPending>();
    pending_->atom = xcb_intern_atom(Connection(), 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    Flush();
}

TRootTextQuery::~TRootTextQuery() {
    if (!pending_ || !DisplayIsOpen()) return;
    if (pending_->atom) xcb_discard_reply(Connection(), pending_->atom->sequence);
    if (pending_->property) xcb_discard_reply(Connection(), pending_->property->sequence);
}

namespace {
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
}  // namespace

bool TRootTextQuery::Answered() {
    if (!pending_) return true;
    if (!DisplayIsOpen()) {
        pending_.reset();
        return true;
    }
    if (pending_->atom) {
        xcb_intern_atom_reply_t* atom = nullptr;
        if (!PollReply(pending_->atom->sequence, atom)) return false;
        pending_->atom.reset();
        const xcb_atom_t found = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        if (found == XCB_ATOM_NONE) {
            pending_.reset();
            return true;
        }
        pending_->property = xcb_get_property(Connection(), 0, Root(), found, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
        Flush();
        return false;
    }
    xcb_get_property_reply_t* reply = nullptr;
    if (!PollReply(pending_->property->sequence, reply)) return false;
    pending_.reset();
    if (reply == nullptr) return true;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && (reply->type == XCB_ATOM_STRING || reply->type == AtomOf(TAtom::UTF8_STRING)) && length > 0) {
        std::string text(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        if (!text.empty()) text_ = std::move(text);
    }
    std::free(reply);
    return true;
}

}  // namespace platform::windowing
