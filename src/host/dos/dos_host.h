// What the DOS host's files share among themselves.
#pragma once

namespace qvn::dos {

// Puts back what the editor took (the keyboard, the cursor's shape) before
// the program ends, on every way out: an exit screen, --help, a fault.
void put_back_before_exit();

// The DOS error code of a failed call as the errno value the editor's
// messages know (host_error_text turns it into a text).
int errno_of_dos_error(unsigned code);

}  // namespace qvn::dos

namespace qvn::dos {

// A fault: the keyboard given back, the cursor in its normal shape.
void restore_console_after_fault();

}  // namespace qvn::dos
