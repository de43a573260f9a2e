#include "platform/Memory.h"

#include <malloc.h>

void ReleaseUnusedMemory()
{
    malloc_trim(0);
}
