// The host calls that write to the terminal, under the output lock:
// host_present draws a frame (terminal_output.h) on the alternate screen,
// host_print_message a closing message on the normal one; the locale's
// character set decides between UTF-8 glyphs and ASCII.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/posix/process_signals.h"
#include "host/posix/terminal_output.h"
#include "host/posix/terminal_session.h"
#include "host/terminal.h"

namespace qvn {

// ---- The locale's character set, from the environment, without changing the
// process's locale: it decides between UTF-8 glyphs and ASCII.

namespace {

// The locale name that decides LC_CTYPE: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty; "C" when none is.
const char* ctype_locale_name() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

bool names_utf8(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    }
    return false;
}

bool lookup() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        // A locale that is not installed: its name still says what the
        // terminal was set up for.
        return names_utf8(ctype_locale_name());
    }
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// True when the character set of the user's locale (LC_ALL, LC_CTYPE, LANG)
// is UTF-8. Looked up once; the process's own locale is left as it is.
bool locale_is_utf8() {
    static const bool utf8 = lookup();
    return utf8;
}

}  // namespace

// ---- Present and print: the bytes written to the terminal, under the output lock.

namespace {

RenderState renderState;
char renderBuffer[kRenderBufferSize];
bool renderStarted;

// What the last render was made from, besides the cells: a present with no
// row marked changed, the same bells and cursor, and the terminal's size
// unchanged, has nothing to send and is not rendered (the main loop shows
// the screen before every wait, also after a repeat of a held key that
// changed nothing).
struct Rendered {
    uint32_t bells;
    CursorShape cursorShape;
    bool valid;
};
Rendered rendered;

bool same_as_rendered(const TextScreen& screen) {
    return rendered.valid && screen.changedRows == 0 && rendered.bells == screen.bells &&
           rendered.cursorShape == screen.cursorShape;
}

void note_rendered(TextScreen& screen) {
    screen.changedRows = 0;
    rendered.bells = screen.bells;
    rendered.cursorShape = screen.cursorShape;
    rendered.valid = true;
}

void terminal_size(int* columns, int* rows) {
    winsize size{};
    if ((ioctl(terminal_output_fd(), TIOCGWINSZ, &size) == 0 || ioctl(terminal_input_fd(), TIOCGWINSZ, &size) == 0) &&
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
    if (!write_terminal(bytes, count) && keyboard_started()) end_by_signal(SIGHUP);
}

struct OutputLock {
    OutputLock() { lock_terminal_output(); }
    ~OutputLock() { unlock_terminal_output(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

}  // namespace

void host_present(TextScreen& screen) {
    if (!keyboard_started() || closing_message_shown()) return;
    OutputLock lock;
    int columns;
    int rows;
    if (!renderStarted) {
        renderStarted = true;
        take_resize();
        terminal_size(&columns, &rows);
        // Set in place, as make_render_state would give it: a copy of the
        // state would take kilobytes of the stack.
        renderState.truecolor = truecolor_terminal();
        renderState.asciiOnly = !locale_is_utf8();
        render_resize(renderState, columns, rows);
    } else if (take_resize()) {
        terminal_size(&columns, &rows);
        render_resize(renderState, columns, rows);
    } else if (same_as_rendered(screen)) {
        return;
    }
    int length = render_changed_rows(renderState, screen, screen.changedRows, renderBuffer);
    note_rendered(screen);
    if (length > 0) write_or_hang_up(renderBuffer, length);
}

// The note shows, or a resize not yet shown made the window too small.
bool host_screen_hidden() {
    if (!keyboard_started() || !renderStarted) return false;
    if (renderState.noticeShown) return true;
    if (!resize_noted()) return false;
    int columns;
    int rows;
    terminal_size(&columns, &rows);
    return columns < kMinimumColumns || rows < kMinimumRows;
}

void host_print_message(const char* text) {
    OutputLock lock;
    if (in_alternate_screen()) {
        // Below the drawn screen first, for a terminal without an alternate
        // screen; one that has one puts the cursor back where it was.
        char below[32];
        int row = renderState.rows < kScreenRows ? renderState.rows : kScreenRows;
        int length = std::snprintf(below, sizeof below, "\x1b[0m\x1b[%d;1H\r\n", row > 0 ? row : 1);
        write_or_hang_up(below, length);
    }
    // The keyboard modes belong to the alternate screen: the table undoes
    // them before it leaves it.
    undo_terminal_modes(kKeyboardModes | kModeAlternateScreen);
    note_closing_message_shown();
    bool crlf = isatty(terminal_output_fd()) != 0;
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

}  // namespace qvn
