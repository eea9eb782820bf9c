#pragma once
// A text property of the root window that another client set for everyone on the display (on
// X, the accessibility bus's address, for one). Asked when needed, not at the start-up, and
// without waiting: the question goes out at once, and the loop looks for its answer. A window
// system without a root window answers at once with none.

#include <memory>
#include <optional>
#include <string>

namespace platform::windowing {

class TRootTextQuery {
public:
    // Sends the first question through the current backend.
    explicit TRootTextQuery(const char* name);
    ~TRootTextQuery();
    TRootTextQuery(const TRootTextQuery&) = delete;
    TRootTextQuery& operator=(const TRootTextQuery&) = delete;

    // Whether the answer has come, sending the next question when the first was answered. Never
    // waits.
    bool Answered();
    // The property's text (STRING or UTF8_STRING, at most 64 KiB); none where it is unset, of
    // another type, empty, or no display is open.
    const std::optional<std::string>& Text() const { return text_; }

    // A backend's question under way.
    class TPending {
    public:
        virtual ~TPending() = default;
        // Whether the answer has come (then `text` holds it, where there is one); never waits.
        virtual bool Answered(std::optional<std::string>& text) = 0;
    };

private:
    std::unique_ptr<TPending> pending_;
    std::optional<std::string> text_;
};

}  // namespace platform::windowing
