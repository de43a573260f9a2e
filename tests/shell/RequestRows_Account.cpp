// The request-outcome rows of the account requests (see RequestRows.h).
#include "RequestRows.h"
