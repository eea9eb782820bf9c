#pragma once
// The limits the program checks before the libraries that would crash rather than fail under
// them. Soft limits are raised where the hard ones allow: the main thread's stack, for FreeType
// and HarfBuzz drawing the first caption, and the descriptors, which libraries meet in turn
// (fontconfig reads on with a configuration cut short where it runs out of them). Where the dynamic
// loader itself finds too little, it says so in its own line (exit code 127) before any of this
// runs. Nothing here needs more than the C library.

#include <cstddef>
#include <memory>
#include <sys/resource.h>

#include "base/SysUtils.h"

namespace platform {

// What text takes on the main thread, with room to spare: the program crashed below 84 KiB while
// it drew the first caption, and the text part's own tests (fallback fonts for other scripts
// among them) pass in 96 KiB.
inline constexpr std::size_t kStackNeeded = std::size_t{256} << 10;

// Lets the main thread's stack grow to `bytes`, raising the soft limit where the hard one allows.
// Where it cannot, the EOutOfResources "Stack too small: ..." that says so, made but not thrown:
// the unwinding would take stack of its own. Call before anything deep.
std::unique_ptr<Exception> StackShortage(std::size_t bytes = kStackNeeded);

// Descriptors enough for every step, with room to spare: the program holds the X connection and a
// timer's while it runs, fontconfig two more while it starts.
inline constexpr rlim_t kDescriptorsWanted = 64;

// Raises the soft limit on descriptors to `count`, or as far as the hard one allows.
void RaiseDescriptorLimit(rlim_t count = kDescriptorsWanted);

// Blocks of kLargeBlock bytes and more (the memo's texts, transfers) get mappings of their own,
// which go back to the system when they are freed. Left to itself, the C library raises that
// threshold to the largest block freed so far: megabyte texts then come from the heap, and what
// they leave there stays with the process.
inline constexpr std::size_t kLargeBlock = std::size_t{128} << 10;
void MapLargeBlocksApart();

// Address space the dynamic loader maps for the program and its libraries before the program's
// first instruction (17.9 MB measured), with room to spare.
inline constexpr std::size_t kLoadingBytes = std::size_t{24} << 20;

// What keeps the dynamic loader from loading the program: no descriptor left to open a library
// with (EOutOfResources "...: no file descriptor left (...)"), or no room to map them
// (EOutOfMemory). Made but not thrown, as StackShortage's.
std::unique_ptr<Exception> LoadShortage(std::size_t bytes = kLoadingBytes);

}  // namespace platform
