#pragma once
// Builds a component and the components it owns from its description resource, the one named
// after its class in upper case: the root's own properties, then each listed component by class
// name with its properties by name, the root's field of that name filled, and events bound to
// the root's published handlers by name.

#include <functional>
#include <string>
#include <string_view>

#include "core/ComponentClass.h"
#include "core/Component.h"
#include "core/Published.h"

namespace platform {

// adopt is called for each component once it is built and named, before its properties are set
// (a form makes its controls its children there). Throws EResNotFound when the executable
// carries no such resource and EReadError for a description that does not fit the class; the
// components built up to then stay owned by the root.
void ReadFormDescription(TComponent& root, const TComponentClass& rootClass, const TPublishedTable& published,
                         const std::function<void(TComponent&)>& adopt);

// The resource that holds the description of a class: its name in upper case.
std::string ResourceName(std::string_view className);

}  // namespace platform
