// The open save as the console's handlers know it: now in console_process.h.
#pragma once

#include "host/windows/console_process.h"
