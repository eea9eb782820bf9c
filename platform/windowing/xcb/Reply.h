#pragma once
// Replies whose error is an answer too: a question about another client's window that may have
// gone, or a request the server may lack. The error is neither reported nor kept, and the reply
// is freed with its owner.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::windowing {

template <typename T>
using TReply = std::unique_ptr<T, void (*)(void*)>;

// The reply of `cookie`, fetched with `fetch` (an xcb_..._reply function); empty on an error.
template <typename T, typename Cookie, typename Fetch>
TReply<T> QuietReply(xcb_connection_t* c, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    T* reply = fetch(c, cookie, &error);
    std::free(error);
    return TReply<T>(reply, std::free);
}

}  // namespace platform::windowing
