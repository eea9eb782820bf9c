#include "base/ResourceLimits.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace platform {

namespace {
// The soft limit to set (the current one where it suffices); none where even the hard limit is too
// small.
std::optional<rlim_t> StackSoftLimitFor(std::size_t bytes, rlimit limit) {
    const auto wanted = static_cast<rlim_t>(bytes);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return limit.rlim_cur;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted) return wanted;
    return std::nullopt;
}
}  // namespace

std::unique_ptr<Exception> StackShortage(std::size_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return nullptr;
    const std::optional<rlim_t> soft = StackSoftLimitFor(bytes, limit);
    if (soft == limit.rlim_cur) return nullptr;
    // The kernel checks the limit as the stack grows, and left at least 128 MB below it for that
    // at exec, so a raised soft limit holds at once.
    if (soft) {
        const rlimit raised{*soft, limit.rlim_max};
        if (setrlimit(RLIMIT_STACK, &raised) == 0) return nullptr;
    }
    const auto kib = [](rlim_t value) { return std::to_string(value >> 10) + " KiB"; };
    return std::make_unique<EOutOfResources>("Stack too small: the limit is " + kib(limit.rlim_cur) +
                                             ", the program needs " + kib(static_cast<rlim_t>(bytes)));
}

void RaiseDescriptorLimit(rlim_t count) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= count) return;
    const rlimit raised{limit.rlim_max == RLIM_INFINITY ? count : std::min(count, limit.rlim_max), limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &raised);
}

void MapLargeBlocksApart() { mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock)); }

std::unique_ptr<Exception> LoadShortage(std::size_t bytes) {
    if (const int error = NoFileDescriptorLeft())
        return std::make_unique<EOutOfResources>(std::string("Cannot load the program: no file descriptor left (") +
                                                 std::strerror(error) + ")");
    // Reserved and released at once; nothing is committed.
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return std::make_unique<EOutOfMemory>("Out of memory");
    munmap(room, bytes);
    return nullptr;
}

}  // namespace platform
