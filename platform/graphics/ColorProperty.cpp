/*
 * Converts a parsed property value to a TColor, by cast or by name lookup.
 */
#include "graphics/ColorProperty.h"

namespace platform {

TColor ValueAsColor(const TPropertyValue& value, std::string_view property) {
    if (value.kind == TPropertyValue::Kind::Integer) return static_cast<TColor>(value.integer);
    // An unlisted name falls through to ThrowInvalidValue.
    if (value.kind == TPropertyValue::Kind::Identifier)
        if (auto color = IdentToColor(value.text)) return *color;
    ThrowInvalidValue(value, property);
}

}  // namespace platform
