// --version and --help: a line with the version, or a short usage that fits
// an 80-column terminal, on standard output.
#include "editor/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvn_version.h"

namespace qvn {

namespace {

// Matches are returned as pointers to these literals, so a result stays valid for the whole run,
// whatever becomes of argv.
const char* const kRequests[] = {"--version", "--help", "-h"};

// The three pieces are joined at compile time, so QVN_VERSION has to be a string literal.
const char kVersionText[] = "qvn_edit " QVN_VERSION "\n";

// The key list repeats by hand what kKeyOrder in the main loop does, so a change to one needs the
// other.
const char kHelpText[] =
    "Usage: qvn_edit [--help | --version]\n"
    "\n"
    "A full-screen editor for the saved games of Qorvane: pick a save, a squad\n"
    "member and a category, and change their statistics, skills, perks,\n"
    "addictions and counters. Every change is written into the save at once;\n"
    "there is no undo, so keep a copy of a save you care about.\n"
    "\n"
    "Run it in a terminal of 80 x 25 from a folder that holds qvn_edit.cfg: one\n"
    "line, the folder the game is installed in, in full (/home/me/Qorvane, or a\n"
    "Windows path such as C:\\Games\\Qorvane, without a trailing backslash). The\n"
    "saves are the .sav files of core\\user\\save\\ below it.\n"
    "\n"
    "Keys:\n"
    "  Up Down PgUp PgDn Home End   move through the list\n"
    "  Enter                        open the save, the character, the category\n"
    "  Escape                       back; on the list of saves, quit\n"
    "  Right / Left                 the value plus 1 / minus 1\n"
    "  = or keypad + / -            the value plus 100 / minus 100\n"
    "  ] / [                        the value to 2147483647 / to 0\n"
    "\n"
    "Exit status: 0 when the editor ends by itself (farewell, a save folder it\n"
    "cannot read, a save without characters); 1 without a usable terminal;\n"
    "128 + N when signal N ends it (Linux).\n"
    "\n"
    "--help prints this, --version the version; other arguments are ignored.\n"
    "The manual: man qvn_edit (Linux), README.txt beside qvn_edit.exe (Windows).\n";

}  // namespace

// The arguments form the outer loop, so their order decides, not the table's: for "x -h --version"
// the result is "-h".
const char* command_line_request(int argc, const char* const* argv) {
    // Starts past the program name; with argc 0 or 1 the loop never runs and the result is
    // nullptr.
    for (int i = 1; i < argc; ++i) {
        for (const char* known : kRequests) {
            // Compares whole strings, case included: "--Help" and "--help=x" do not match.
            if (std::strcmp(argv[i], known) == 0) return known;
        }
    }
    return nullptr;
}

// The request must not be null, since strcmp reads it; any text but "--version" gets the help.
const char* command_line_text(const char* request) {
    return std::strcmp(request, "--version") == 0 ? kVersionText : kHelpText;
}

void answer_command_line(int argc, const char* const* argv) {
    const char* request = command_line_request(argc, argv);
    if (request == nullptr) return;
    std::fputs(command_line_text(request), stdout);
    // fputs may only fill the buffer, so a full disk can first show at the flush; ferror also
    // catches an earlier failed write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("qvn_edit: cannot write to standard output\n", stderr);
        std::exit(1);
    }
    std::exit(0);
}

}  // namespace qvn
