// The editor that overflows its stack once it has the terminal: started as
// qvn_edit is and showing its first screen, it then recurses without end,
// for the end-to-end test that a crash on a small stack still puts the
// terminal back and ends by SIGSEGV.
#include "console/key_state.h"
#include "console/screen.h"
#include "editor/startup.h"
#include "host/terminal.h"

namespace {

// Each call keeps a kilobyte on the stack; the stack runs out long before
// the depth, which the compiler cannot know, is reached.
volatile int deepest = 1 << 30;

__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= deepest) return frame[0];
    return recurse(depth + 1) + frame[0];
}

}  // namespace

int main() {
    qvn::host_start_process();
    qvn::host_require_terminal();
    qvn::install_keyboard();
    if (!qvn::prepare_editor()) return 2;
    qvn::show_screen();
    return recurse(0);
}
