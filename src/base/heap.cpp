#include "base/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace base {
namespace {

constexpr std::size_t kMmapThreshold = std::size_t{32} << 20;
constexpr std::size_t kTrimThreshold = std::size_t{64} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void configureHeap() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
}

void prepareHeap(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps no heap of this kind, and would hold the
    // freed block in its quarantine.
    (void)bytes;
    return;
#endif
    // Below the mmap threshold, so that the block comes from the top of the
    // heap, which grows for it; freed at once, it goes back to the top, which
    // is not trimmed. Only the memory past the old end is new and unwritten.
    bytes = std::min(bytes, kMmapThreshold - kHugePage);
    if (bytes < kHugePage) return;
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    void* block = std::malloc(bytes);
    // Kept from the optimiser, which would drop an allocation nobody uses.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (before == static_cast<std::uintptr_t>(-1) || after <= before) return;
    const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = after & ~(kHugePage - 1);
    // Advice only: where it is refused, the pages are made one by one as before.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace base
