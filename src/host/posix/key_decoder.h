// The key decoder, for the key reader: now in terminal_input.h.
#pragma once

#include "host/posix/terminal_input.h"
