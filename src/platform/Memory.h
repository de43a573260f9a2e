// Gives memory the process no longer uses back to the system (the stand-in for trimming the
// working set when the program's windows are hidden), and sets how the C library's allocator
// treats large blocks.
#pragma once

void ReleaseUnusedMemory();

// Blocks of a megabyte or more get mappings of their own, given back to the system when
// freed; smaller ones, such as the blocks of a file transfer, are reused from the heap.
// Safe to call more than once.
void KeepLargeBlocksOffTheHeap();
