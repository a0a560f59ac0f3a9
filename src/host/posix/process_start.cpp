// The start of the process: standard input, output and error made safe to
// use before anything else opens a descriptor. A descriptor 0, 1 or 2 left
// closed by the caller (`qvn_edit <&-`) would otherwise be taken by the
// first file opened (the signalfd, a save), which would then be read as
// the terminal or written over with the screen.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/terminal.h"

namespace qvn {

namespace {

// Opens each closed standard descriptor on /dev/null: open returns the
// lowest free number, so going from 0 up fills exactly the closed ones.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        open("/dev/null", O_RDWR);  // not closed: it is the descriptor now
    }
}

}  // namespace

void host_start_process() { open_closed_standard_descriptors(); }

}  // namespace qvn
