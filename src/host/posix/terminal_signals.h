// The signal watcher's part of the process signals, until it lives beside
// them in terminal_process.cpp.
#pragma once

#include "host/posix/terminal_process.h"

namespace qvn {

int take_signal(int signalFd);

}  // namespace qvn
