// The logging scope of the session object's unit, shared by the files the unit spreads over.
#pragma once

#include "core/ExceptionLogger.h"

extern const TLogScope GlobalClientLog;
