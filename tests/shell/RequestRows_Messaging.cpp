// The request-outcome rows of the messaging requests (see RequestRows.h).
#include "RequestRows.h"
