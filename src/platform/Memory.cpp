#include "platform/Memory.h"

#include <malloc.h>

void ReleaseUnusedMemory()
{
    malloc_trim(0);
}

void KeepLargeBlocksOffTheHeap()
{
    // The C library raises the mapping threshold each time it frees a mapped block, up to
    // 32 MiB. After the first large reply, the frames, inflated payloads and serialised
    // documents of several megabytes then land inside the heap of whichever thread allocated
    // them, and their space stays resident once freed: a sign-in of a large organisation
    // kept some 80 MB it no longer used. A fixed threshold stops the raising.
    //
    // The threshold sits above a transfer's blocks (256 KiB and their frames), and the heap
    // keeps a few megabytes at its top rather than giving them back at every free: a block
    // mapped, faulted in page by page and unmapped again (each unmapping interrupting every
    // core the process runs on) cost more than the block's whole journey, and held file
    // transfers to a few tens of megabytes a second. Keeping more (or padding the top) sped
    // downloads further but raised a large sign-in's peak by as much again.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}
