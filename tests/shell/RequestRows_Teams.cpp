// The request-outcome rows of the teams requests (see RequestRows.h).
#include "RequestRows.h"
