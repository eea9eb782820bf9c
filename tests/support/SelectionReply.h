#pragma once
// A selection owner's answer to a request, before the owner decides what it holds: a
// SelectionNotify to the requestor for the same selection, target and time, naming the request's
// property, or the target for clients of the oldest conventions, which name none.

#include <X11/Xlib.h>

namespace e2e {

inline XSelectionEvent replyTo(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;
    return reply;
}

}  // namespace e2e
