#pragma once
// How much address space the process has left, for libraries that crash rather than fail when
// they run out of it.

#include <cstddef>

namespace platform {

// Whether the process could still map that many more bytes, as a limit on its address space
// (RLIMIT_AS) allows. Reserves the range and releases it at once; nothing is committed.
bool AddressSpaceLeft(std::size_t bytes);

}  // namespace platform
