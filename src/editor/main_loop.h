// The main loop: polls the key table in its fixed order and moves between
// the four screens.
#pragma once

namespace qvn {

// Runs passes until the end is requested.
void run_main_loop();

// One pass over the 14 keys; returns whether any key was found held.
bool run_main_loop_pass();

}  // namespace qvn
