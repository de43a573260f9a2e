#include "platform/Memory.h"

#include <malloc.h>

void ReleaseUnusedMemory()
{
    malloc_trim(0);
}

void KeepLargeBlocksOffTheHeap()
{
    // The C library raises this threshold each time it frees a mapped block, up to 32 MiB.
    // After the first large reply, the frames, inflated payloads and serialised documents of
    // several megabytes then land inside the heap of whichever thread allocated them, and
    // their space stays resident once freed: a sign-in of a large organisation kept some
    // 80 MB it no longer used. A fixed threshold stops the raising.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}
