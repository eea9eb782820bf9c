#pragma once
// The program's own modules (the text machinery, the accessibility bridge), loaded when first
// needed rather than at exec: found where they are installed relative to the program
// (bin/../lib/<triplet>/simpledemo), else in modules/ beside it (the build tree, where the tests'
// executables have a link of that name beside them). No run path: it would be searched for every
// library the loader maps at exec.

#include <string>

namespace platform {

// The module's path beside the program; empty where there is none there (then it is opened by
// its name alone).
std::string ModuleBesideProgram(const char* fileName);

}  // namespace platform
