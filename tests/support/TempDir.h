#pragma once

#include <string>

namespace e2e {

// Creates a new directory, readable by its owner only, under TMPDIR (or /tmp when that is unset
// or empty), named `prefix` followed by six random characters, and returns its path. Throws
// std::runtime_error with the reason when it cannot.
std::string makeTempDir(const std::string& prefix);

}  // namespace e2e
