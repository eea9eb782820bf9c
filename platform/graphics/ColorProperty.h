#pragma once
// Colour properties of component classes: c.Value<TFoo, ValueAsColor>("Color", ...).

#include <string_view>

#include "core/FormDescription.h"
#include "graphics/Colors.h"

namespace platform {

// The colour a description value names: an identifier such as clMedGray, or a number.
TColor ValueAsColor(const TPropertyValue& value, std::string_view property);

}  // namespace platform
