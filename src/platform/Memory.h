// Gives memory the process no longer uses back to the system (the stand-in for trimming the
// working set when the program's windows are hidden), and keeps large passing buffers from
// staying resident after they are freed.
#pragma once

void ReleaseUnusedMemory();

// Blocks of 256 KiB or more get mappings of their own, given back to the system when freed.
// Safe to call more than once.
void KeepLargeBlocksOffTheHeap();
