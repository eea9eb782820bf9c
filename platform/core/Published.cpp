/*
 * Finds published fields and handlers by exact name, with null for an unknown one.
 */
#include "core/Published.h"

#include <algorithm>

namespace platform {

const TPublishedTable::Field* TPublishedTable::FindField(const std::string& name) const {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
    // The pointer leads into the vector, so it holds only until the vector is changed.
    return it == fields.end() ? nullptr : &*it;
}

const TPublishedTable::Method* TPublishedTable::FindMethod(const std::string& name) const {
    auto it = std::find_if(methods.begin(), methods.end(), [&](const Method& m) { return m.name == name; });
    return it == methods.end() ? nullptr : &*it;
}

}  // namespace platform
