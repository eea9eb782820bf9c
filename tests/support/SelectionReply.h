#pragma once
// A selection owner's answer to a request, before the owner decides what it holds: a
// SelectionNotify to the requestor for the same selection, target and time, naming the request's
// property, or the target for clients of the oldest conventions, which name none.

#include <X11/Xlib.h>

#include "SelectionNotify.h"

namespace e2e {

inline XSelectionEvent replyTo(const XSelectionRequestEvent& request) {
    return selectionNotify<XSelectionEvent>(request.requestor, request.selection, request.target,
                                            request.property != None ? request.property : request.target, request.time);
}

}  // namespace e2e
