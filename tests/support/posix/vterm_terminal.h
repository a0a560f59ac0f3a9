// The terminal the tests play: libvterm, an independent terminal emulator,
// draws the bytes it is fed, and this follows what libvterm does not (the
// kitty keyboard flags, win32-input-mode, focus events, raw control bytes)
// and answers the queries a terminal answers. The renderer's tests feed it
// directly; the pseudo-terminal harness (pty_terminal.h) feeds it what a
// program writes and sends its answers back.
//
// As a terminal it is one of two kinds:
//   - without the kitty keyboard protocol (xterm): `CSI ? u` goes
//     unanswered;
//   - with it (`kittyKeyboard`), as its rules say: a stack of keyboard flags
//     for each screen (normal and alternate), pushed with `CSI > flags u`
//     (keeping only the flags it knows), popped with `CSI < n u`, and
//     `CSI ? u` answered with the current screen's flags.
// Either kind answers `CSI c` (primary device attributes) with
// `CSI ? 62 ; 22 c` (or the answer it is given, at once or later) and
// `CSI 6 n` with the cursor position. It follows bracketed paste
// (`CSI ? 2004 h/l`). The flag
// stacks are kept for both kinds, so a program that pushes flags it was
// never told of, and leaves them, shows it.
//
// Bytes are taken in order: each control sequence acts once libvterm has
// drawn everything before it (a cursor position report gives the position
// after the bytes before the query).
//
// Coordinates are 1-based, column first, as on the editor's screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qvn::test {

// The kitty keyboard flags.
constexpr int kKittyDisambiguate = 1;
constexpr int kKittyEventTypes = 2;
constexpr int kKittyAllKeys = 8;

// How the played terminal behaves.
struct TerminalBehaviour {
    int columns = 80;
    int rows = 25;
    bool kittyKeyboard = false;          // speaks the kitty keyboard protocol
    int kittySupportedFlags = 31;        // the flags it knows: a push keeps only these
    bool answerDeviceAttributes = true;  // answers `CSI c`
    // Typed when the first query (`CSI ? u` or `CSI c`) arrives, before it
    // is answered.
    std::string typeAhead;
    // Bytes sent in the same write as the first device-attributes answer,
    // right after it (keys typed while the program waited for it).
    std::string afterFirstAttributes;
    // The device-attributes answer (xterm and mlterm send a dozen fields).
    std::string attributesAnswer = "\x1b[?62;22c";
    // The answers to device-attributes queries after the first come this
    // long after the query (a slow link, a busy machine); 0: at once.
    int laterAttributesDelayMs = 0;
    // Takes `CSI ? u` for "restore the cursor", as st does.
    bool kittyQueryRestoresCursor = false;
};

// A colour as the terminal holds it.
struct CellColour {
    bool isDefault = false;  // the terminal's default colour (no SGR colour in force)
    int pc = -1;             // the PC colour 0-15 it stands for (16 ANSI or VGA RGB); -1 none
};

class VtermTerminal {
public:
    explicit VtermTerminal(TerminalBehaviour behaviour = {});
    VtermTerminal(int columns, int rows);
    ~VtermTerminal();
    VtermTerminal(const VtermTerminal&) = delete;
    VtermTerminal& operator=(const VtermTerminal&) = delete;

    // Draws `bytes` and acts on the control sequences among them.
    void feed(std::string_view bytes);
    // What the terminal has to send the program since the last call: its
    // answers, and any type-ahead; answers held back
    // (laterAttributesDelayMs) once their time has come.
    std::string take_replies();
    // Answers still held back.
    bool replies_held() const { return !heldReplies_.empty(); }
    void resize(int columns, int rows);
    int columns() const { return behaviour_.columns; }
    int rows() const { return behaviour_.rows; }
    const TerminalBehaviour& behaviour() const { return behaviour_; }

    // ---- Cells -----------------------------------------------------------
    uint32_t code_point(int x, int y) const;  // 0 for a never-written cell
    // The cell shows no character: a blank, or never written since erased.
    bool empty(int x, int y) const;
    // The cell's glyph as a code page 437 byte ('?' when it has none; an
    // empty cell gives ' ').
    uint8_t glyph(int x, int y) const;
    // `length` glyphs from (x, y), as code page 437 bytes.
    std::string text(int x, int y, int length) const;
    // The code points of `length` cells from (x, y) as UTF-8, an empty cell
    // as ' '.
    std::string utf8_text(int x, int y, int length) const;
    std::string row_text(int y) const;  // the whole row, trailing blanks cut
    // The colours as the terminal holds them (reverse video applied).
    CellColour foreground_colour(int x, int y) const;
    CellColour background_colour(int x, int y) const;
    // The PC colours (0-15) of the cell, the terminal's defaults counting as
    // light grey on black; -1 when a colour has no PC form.
    int foreground(int x, int y) const;
    int background(int x, int y) const;
    // The PC attribute byte (background << 4 | foreground), or -1.
    int attribute(int x, int y) const;
    // A cell that shows nothing: empty, on black.
    bool blank(int x, int y) const;
    // The first position where `text` (code page 437) stands, row by row;
    // false if none.
    bool find_text(std::string_view text, int& x, int& y) const;
    // The whole screen as text, for failure messages.
    std::string dump() const;

    // ---- Modes -----------------------------------------------------------
    bool alternate_screen() const { return altScreen_; }
    bool cursor_visible() const { return cursorVisible_; }
    // Entries on the kitty flag stacks of both screens (pushes minus pops),
    // of one screen, and the flags in force on a screen (0: none).
    int kitty_flags_depth() const;
    int kitty_stack_depth(bool alternate) const;
    int kitty_flags(bool alternate) const;
    // The flags in force on the screen shown now, what keys are sent as (0
    // for a terminal without the protocol).
    int current_kitty_flags() const;
    bool kitty_queried() const { return kittyQueried_; }
    // `CSI ? u` came while the normal screen was shown.
    bool kitty_queried_on_normal_screen() const { return kittyQueriedOnNormal_; }
    bool bracketed_paste() const { return bracketedPaste_; }
    bool win32_input_mode() const { return win32InputMode_; }
    bool focus_events() const { return focusEvents_; }
    // Whether any byte fed was a C0 control other than ESC, CR, LF and BEL
    // outside an escape sequence, DEL, or a C1 control in UTF-8: something a
    // cell's glyph must never be.
    bool raw_control_seen() const { return rawControl_; }
    // Normal screen, cursor shown, no kitty flags, no win32-input-mode, no
    // focus events, no bracketed paste: the modes as a program found them. What is left set
    // otherwise, in words ("" when nothing).
    std::string modes_left_set() const;
    bool modes_as_found() const { return modes_left_set().empty(); }

    // libvterm's report of a mode change (its callback calls this).
    void on_mode(int prop, bool value);

private:
    bool scan(unsigned char byte);  // true when a control sequence ends at `byte`
    void handle_csi();
    void reply(std::string_view bytes) { replies_.append(bytes); }

    TerminalBehaviour behaviour_;
    ::VTerm* vt_ = nullptr;
    ::VTermScreen* screen_ = nullptr;
    std::string replies_;
    bool typeAheadSent_ = false;
    // The control-sequence scanner.
    int scanState_ = 0;
    std::string csi_;
    unsigned char previous_ = 0;
    bool altScreen_ = false;  // as libvterm shows it
    bool cursorVisible_ = true;
    // The screen the scanner has seen switched to, for the flag stacks
    // ([1] the alternate screen's).
    bool scannedAltScreen_ = false;
    std::vector<int> kittyStacks_[2];
    bool kittyQueried_ = false;
    bool kittyQueriedOnNormal_ = false;
    bool bracketedPaste_ = false;
    int attributesAnswers_ = 0;
    // Answers held back, and the steady-clock time (ns) each is due.
    std::vector<std::pair<std::string, int64_t>> heldReplies_;
    bool win32InputMode_ = false;
    bool focusEvents_ = false;
    bool rawControl_ = false;
};

}  // namespace qvn::test
