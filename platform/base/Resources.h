#pragma once
// Named resources carried inside the executable (the form descriptions, the application icon).
// Each is registered by a generated object file at start-up; nothing is read from disk.

#include <optional>
#include <string_view>

namespace platform {

class TResources {
public:
    static void Add(std::string_view name, std::string_view data);
    static std::optional<std::string_view> Find(std::string_view name);
};

struct TResourceRegistration {
    TResourceRegistration(std::string_view name, std::string_view data) { TResources::Add(name, data); }
};

}  // namespace platform
