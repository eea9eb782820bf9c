#pragma once
// Soft limits that the program raises for itself where the hard ones allow: the main thread's
// stack, for libraries that crash rather than fail where it runs out (FreeType and HarfBuzz
// drawing the first caption), and the descriptors, which libraries meet in turn (fontconfig reads
// on with a configuration cut short where it runs out of them).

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

}  // namespace platform
