// The open save as the signal path knows it: now in terminal_process.h.
#pragma once

#include "host/posix/terminal_process.h"
