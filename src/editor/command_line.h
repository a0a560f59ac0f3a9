// The two arguments the editor answers: --version and --help (or -h). Each
// prints on standard output and ends the process before anything else is
// done, the terminal check included. Every other argument is ignored.
#pragma once

namespace qvn {

// The first of --version, --help and -h among the arguments, or nullptr.
const char* command_line_request(int argc, const char* const* argv);

// The text printed for a request (--help and -h print the same).
const char* command_line_text(const char* request);

// Prints the answer to a request, if the arguments hold one, and ends the
// process: status 0, or 1 with a line on standard error when standard
// output cannot be written. Returns when there is nothing to answer.
void answer_command_line(int argc, const char* const* argv);

}  // namespace qvn
