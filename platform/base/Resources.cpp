#include "base/Resources.h"

#include <map>
#include <string>

namespace platform {

namespace {
// A function-local table, so that registrations from other objects' static initialisers find it
// constructed whatever the order of initialisation.
std::map<std::string, std::string_view, std::less<>>& Table() {
    static std::map<std::string, std::string_view, std::less<>> table;
    return table;
}
}  // namespace

void TResources::Add(std::string_view name, std::string_view data) {
    Table().insert_or_assign(std::string(name), data);
}

std::optional<std::string_view> TResources::Find(std::string_view name) {
    const auto& table = Table();
    if (auto it = table.find(name); it != table.end()) return it->second;
    return std::nullopt;
}

}  // namespace platform
