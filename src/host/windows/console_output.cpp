// The console's output: the cell buffer goes to a console screen buffer of
// our own, 80 x 25, shown instead of the user's from the first paint on, so
// that the user's buffer comes back untouched at the end.
// Only changed cells are written, with WriteConsoleOutputW, each attribute
// byte as it is (the console's colours are the PC's). Message screens are
// written to the user's own buffer, where they stay after the program ends.
#include "host/windows/console_output.h"

#include <windows.h>

#include <cstring>

#include "console/screen.h"
#include "host/common/cp437.h"
#include "host/terminal.h"
#include "host/windows/console_process.h"
#include "host/windows/wide_text.h"

namespace qvn {

// ---- Cells: the PC's cells as console cells, and the changed part of a row.

ConsoleCell console_cell(uint8_t character, uint8_t attribute) {
    if ((attribute & 0x0F) == (attribute >> 4)) return ConsoleCell{L' ', 0x00};
    wchar_t glyph = character == 0 ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[character]);
    return ConsoleCell{glyph, attribute};
}

bool changed_span(const uint8_t* now, const uint8_t* shown, int row, int* first, int* last) {
    constexpr int rowBytes = kScreenColumns * 2;
    const uint8_t* a = now + row * rowBytes;
    const uint8_t* b = shown + row * rowBytes;
    int lo = 0;
    while (lo < kScreenColumns && a[lo * 2] == b[lo * 2] && a[lo * 2 + 1] == b[lo * 2 + 1]) ++lo;
    if (lo == kScreenColumns) return false;
    int hi = kScreenColumns - 1;
    while (a[hi * 2] == b[hi * 2] && a[hi * 2 + 1] == b[hi * 2 + 1]) --hi;
    *first = lo;
    *last = hi;
    return true;
}

// ---- Present and print: our buffer shown and written, message screens on the
// user's own.

namespace {

uint8_t shownCells[kScreenRows * kScreenColumns * 2];  // what our buffer holds now
uint32_t bellsRung;
CursorShape shownShape = CursorShape::Hidden;

constexpr DWORD kCursorSize = 25;  // percent of the cell: the underline

void set_cursor_visible(HANDLE buffer, bool visible) {
    CONSOLE_CURSOR_INFO cursor{kCursorSize, visible ? TRUE : FALSE};
    SetConsoleCursorInfo(buffer, &cursor);
}

// Makes our buffer 80 x 25 where the console allows it: the window first
// shrinks so the buffer may, then grows to the whole buffer.
void fit_own_buffer() {
    HANDLE own = windowsConsole.own;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(own, &info)) return;
    SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (width > kScreenColumns || height > kScreenRows) {
        SMALL_RECT smaller{0, 0, static_cast<SHORT>((width < kScreenColumns ? width : kScreenColumns) - 1),
                           static_cast<SHORT>((height < kScreenRows ? height : kScreenRows) - 1)};
        SetConsoleWindowInfo(own, TRUE, &smaller);
    }
    SetConsoleScreenBufferSize(own, COORD{kScreenColumns, kScreenRows});
    SMALL_RECT whole{0, 0, kScreenColumns - 1, kScreenRows - 1};
    SetConsoleWindowInfo(own, TRUE, &whole);
}

void show_own_buffer() {
    if (windowsConsole.ownShown.exchange(true)) return;
    // Hidden before it is shown, so the console never draws its cursor.
    set_cursor_visible(windowsConsole.own, false);
    shownShape = CursorShape::Hidden;
    SetConsoleActiveScreenBuffer(windowsConsole.own);
    fit_own_buffer();
    windowsConsole.redrawAll.store(true);
}

// The window shows less of our buffer than the screen needs (80 x 24: all
// but the bottom border, as on a terminal): the notice instead of the
// screen, until a resize makes room.
constexpr wchar_t kNotice[] = L"Please make this window at least 80 x 24 to see the editor.";
bool noticeShown;

bool window_too_small() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(windowsConsole.own, &info)) return false;
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    return width < kScreenColumns || height < kScreenRows - 1;
}

void show_notice() {
    HANDLE own = windowsConsole.own;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(own, &info)) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterW(own, L' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(own, 0x07, cells, COORD{0, 0}, &written);
    // The window moved to the buffer's top left, where the notice stands.
    SMALL_RECT corner{0, 0, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                      static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
    SetConsoleWindowInfo(own, TRUE, &corner);
    WriteConsoleOutputCharacterW(own, kNotice, static_cast<DWORD>(sizeof kNotice / sizeof kNotice[0] - 1), COORD{0, 0},
                                 &written);
}

void write_row_span(const TextScreen& s, int row, int first, int last) {
    CHAR_INFO cells[kScreenColumns];
    for (int x = first; x <= last; ++x) {
        int i = (row * kScreenColumns + x) * 2;
        ConsoleCell c = console_cell(s.cells[i], s.cells[i + 1]);
        cells[x - first].Char.UnicodeChar = c.glyph;
        cells[x - first].Attributes = c.attributes;
    }
    SMALL_RECT area{static_cast<SHORT>(first), static_cast<SHORT>(row), static_cast<SHORT>(last),
                    static_cast<SHORT>(row)};
    WriteConsoleOutputW(windowsConsole.own, cells, COORD{static_cast<SHORT>(last - first + 1), 1}, COORD{0, 0}, &area);
}

// Message text as console characters: each byte of a UTF-8 text by its code
// point, any other text in the ANSI code page (as the path it names was
// opened); control characters become their code page 437 glyphs, so that no
// byte of it acts on the console, and a line break becomes CR LF.
struct MessageText {
    wchar_t units[2048];
    int length;
};

void add_unit(MessageText& m, wchar_t unit, bool crlf) {
    if (unit == L'\n') {
        if (crlf) m.units[m.length++] = L'\r';
        m.units[m.length++] = L'\n';
        return;
    }
    if (unit < 0x20 || unit == 0x7F) unit = unit == 0 ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[unit]);
    m.units[m.length++] = unit;
}

// Converts text[0, count) into m. count is small enough for the buffer
// (each byte gives at most two units, CR LF for a line break).
void convert_message(const char* text, int count, bool utf8, bool crlf, MessageText& m) {
    wchar_t wide[1024];
    int units;
    if (utf8) {
        char piece[1024];
        std::memcpy(piece, text, static_cast<size_t>(count));
        piece[count] = 0;
        units = utf8_to_wide(piece, wide, 1024);
    } else {
        units = MultiByteToWideChar(CP_ACP, 0, text, count, wide, 1024);
    }
    m.length = 0;
    for (int i = 0; i < units && i < 1023; ++i) add_unit(m, wide[i], crlf);
}

void write_message_units(const MessageText& m, bool console, HANDLE out) {
    if (console) {
        DWORD written = 0;
        WriteConsoleW(out, m.units, static_cast<DWORD>(m.length), &written, nullptr);
        return;
    }
    wchar_t terminated[2049];
    std::memcpy(terminated, m.units, static_cast<size_t>(m.length) * sizeof(wchar_t));
    terminated[m.length] = 0;
    char bytes[2048 * 3 + 1];
    int n = wide_to_utf8(terminated, bytes, sizeof bytes);
    DWORD written = 0;
    WriteFile(out, bytes, static_cast<DWORD>(n), &written, nullptr);
}

}  // namespace

// The note shows, or the window became too small since the last present.
bool host_screen_hidden() {
    if (!windowsConsole.started || windowsConsole.ownLeft.load()) return false;
    return noticeShown || window_too_small();
}

void host_present(TextScreen& s) {
    if (!windowsConsole.started || windowsConsole.ownLeft.load()) return;
    show_own_buffer();
    bool all = windowsConsole.redrawAll.exchange(false);
    if (window_too_small()) {
        if (!noticeShown || all) show_notice();
        noticeShown = true;
        bellsRung = s.bells;
        return;
    }
    if (noticeShown) {
        noticeShown = false;
        all = true;
    }
    for (int row = 0; row < kScreenRows; ++row) {
        int first = 0;
        int last = kScreenColumns - 1;
        if (!all && !changed_span(s.cells, shownCells, row, &first, &last)) continue;
        write_row_span(s, row, first, last);
    }
    std::memcpy(shownCells, s.cells, sizeof shownCells);
    if (s.bells != bellsRung) {
        bellsRung = s.bells;
        DWORD written = 0;
        WriteConsoleW(windowsConsole.own, L"\a", 1, &written, nullptr);
    }
    if (s.cursorShape != shownShape) {
        shownShape = s.cursorShape;
        set_cursor_visible(windowsConsole.own, shownShape == CursorShape::Normal);
    }
    if (shownShape == CursorShape::Normal) {
        SetConsoleCursorPosition(windowsConsole.own,
                                 COORD{static_cast<SHORT>(s.cursorX - 1), static_cast<SHORT>(s.cursorY - 1)});
    }
}

void host_print_message(const char* text) {
    leave_own_buffer();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    bool console = out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
    if (!console && (out == nullptr || out == INVALID_HANDLE_VALUE)) {
        // No standard output at all: the console the program runs in.
        out = windowsConsole.original;
        console = out != nullptr;
        if (!console) return;
    }
    bool utf8 = is_utf8_text(text);
    int length = static_cast<int>(std::strlen(text));
    int done = 0;
    while (done < length) {
        int count = length - done < 1000 ? length - done : 1000;
        // A piece of UTF-8 ends before a continuation byte, never inside a character.
        if (utf8) {
            while (count < length - done && count > 0 &&
                   (static_cast<unsigned char>(text[done + count]) & 0xC0) == 0x80)
                --count;
        }
        MessageText m;
        convert_message(text + done, count, utf8, console, m);
        write_message_units(m, console, out);
        done += count;
    }
}

}  // namespace qvn
