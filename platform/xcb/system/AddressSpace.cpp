/*
 * A single contiguous PROT_NONE mapping is the probe, so fragmented space or zero bytes also
 * yields false.
 */
#include "system/AddressSpace.h"

#include <sys/mman.h>

namespace platform {

bool AddressSpaceLeft(std::size_t bytes) {
    void* range = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return false;
    munmap(range, bytes);
    return true;
}

}  // namespace platform
