// The editor needs a terminal: standard input and output both a terminal,
// and a TERM that can place the cursor. Anything else (a pipe, a file,
// TERM=dumb or no TERM) gets one line on standard error and status 1, before
// a single byte goes to standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/terminal.h"

namespace qvn {

namespace {

const char* what_is_missing() {
    if (isatty(STDIN_FILENO) == 0) return "standard input is not a terminal";
    if (isatty(STDOUT_FILENO) == 0) return "standard output is not a terminal";
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') return "TERM is not set";
    if (std::strcmp(term, "dumb") == 0) return "TERM=dumb cannot place the cursor";
    return nullptr;
}

}  // namespace

void host_require_terminal() {
    const char* missing = what_is_missing();
    if (missing == nullptr) return;
    std::fprintf(stderr, "qvn_edit needs a terminal that can place the cursor (80 x 25): %s.\n", missing);
    std::exit(1);
}

}  // namespace qvn
