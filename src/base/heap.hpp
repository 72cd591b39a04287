#pragma once

#include <cstddef>

namespace base {

// Sets the process's heap up for replies of megabytes, which are read,
// decoded into records and freed before the environment of `run` or the JSON
// output is built: blocks up to 32 MiB come from the heap, and freed memory
// stays there (up to 64 MiB), so that its pages are used again instead of
// being unmapped and faulted in anew. Called once, by main().
void configureHeap();

// Prepares the heap for about `bytes` of allocations that will all be written
// soon, as the body of a large reply and the records decoded from it are: the
// heap is grown by that much at once (at most what configureHeap() keeps on
// it) and the kernel asked to back the new part with huge pages, so that
// filling it takes a few faults of 2 MiB instead of one per 4 KiB page (each
// fault is costly, on a virtual machine above all). Pages never written are
// never made, as before. Does nothing for less than 2 MiB, when the heap
// cannot grow in place, or when the kernel declines the advice.
void prepareHeap(std::size_t bytes);

}  // namespace base
