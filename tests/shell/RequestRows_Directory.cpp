// The request-outcome rows of the directory requests (see RequestRows.h).
#include "RequestRows.h"
