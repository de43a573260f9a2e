// Gives memory the process no longer uses back to the system (the stand-in for trimming the
// working set when the program's windows are hidden).
#pragma once

void ReleaseUnusedMemory();
