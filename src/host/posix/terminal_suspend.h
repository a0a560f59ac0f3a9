// Stop and continue, for the signal watcher, until it lives beside them in
// terminal_process.cpp.
#pragma once

namespace qvn {

void stop_for_signal();
void continue_after_stop();

}  // namespace qvn
