// The terminal's screen for the editor (the alternate screen with the cursor
// hidden, entered with the keyboard): the renderer's bytes written at every
// present, a full redraw after a resize; the closing messages on the normal
// screen; the end of the process.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/screen.h"
#include "host/posix/locale_charset.h"
#include "host/posix/message_text.h"
#include "host/posix/renderer.h"
#include "host/posix/terminal_session.h"
#include "host/posix/terminal_signals.h"
#include "host/terminal.h"

namespace qvn {

namespace {

RenderState renderState;
char renderBuffer[kRenderBufferSize];
bool renderStarted;

void terminal_size(int* columns, int* rows) {
    winsize size{};
    if ((ioctl(terminal.output, TIOCGWINSZ, &size) == 0 || ioctl(terminal.input, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
        return;
    }
    *columns = kScreenColumns;
    *rows = kScreenRows;
}

// Exact VGA colours only where the terminal says it has 24-bit colour.
bool truecolor_terminal() {
    const char* colours = std::getenv("COLORTERM");
    return colours != nullptr && (std::strcmp(colours, "truecolor") == 0 || std::strcmp(colours, "24bit") == 0);
}

// A terminal that can no longer be written to has gone: the editor ends as
// it does on a hang-up.
void write_or_hang_up(const char* bytes, int count) {
    if (!write_terminal(bytes, count) && terminal.started.load()) end_by_signal(SIGHUP);
}

struct OutputLock {
    OutputLock() { lock_terminal_output(); }
    ~OutputLock() { unlock_terminal_output(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

}  // namespace

void host_present(const TextScreen& screen) {
    if (!terminal.started.load() || terminal.messageShown.load()) return;
    OutputLock lock;
    int columns;
    int rows;
    if (!renderStarted) {
        renderStarted = true;
        take_resize();
        terminal_size(&columns, &rows);
        renderState = make_render_state(columns, rows, truecolor_terminal());
        renderState.asciiOnly = !locale_is_utf8();
    } else if (take_resize()) {
        terminal_size(&columns, &rows);
        render_resize(renderState, columns, rows);
    }
    int length = render_screen(renderState, screen, renderBuffer);
    if (length > 0) write_or_hang_up(renderBuffer, length);
}

void host_print_message(const char* text) {
    OutputLock lock;
    // The keyboard modes belong to the alternate screen: undone before it is left.
    undo_keyboard_modes();
    if (terminal.alternateScreen.exchange(false)) {
        // Below the drawn screen first, for a terminal without an alternate
        // screen; one that has one puts the cursor back where it was.
        char leave[48];
        int row = renderState.rows < kScreenRows ? renderState.rows : kScreenRows;
        int length = std::snprintf(leave, sizeof leave, "\x1b[0m\x1b[%d;1H\r\n\x1b[?1049l", row > 0 ? row : 1);
        write_or_hang_up(leave, length);
    }
    terminal.messageShown.store(true);
    bool crlf = isatty(terminal.output) != 0;
    auto unit = locale_is_utf8() ? message_unit : message_unit_ascii;
    char out[512];
    int length = 0;
    while (*text != 0) {
        if (length > static_cast<int>(sizeof out) - kMessageUnitSize) {
            write_or_hang_up(out, length);
            length = 0;
        }
        int consumed;
        length += unit(text, crlf, out + length, &consumed);
        text += consumed;
    }
    if (length > 0) write_or_hang_up(out, length);
}

void host_exit(int status) {
    host_stop_keyboard();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace qvn
