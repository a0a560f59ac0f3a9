// A terminal for the renderer's tests: libvterm, an independent terminal
// emulator, fed with bytes, and read back cell by cell (character and
// colours) together with the modes that matter to the editor (alternate
// screen, cursor visibility, kitty keyboard flags, win32-input-mode).
// Coordinates are 1-based, column first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace qvn::test {

// The colour of a cell as the terminal holds it.
struct ViewColour {
    bool isDefault;  // the terminal's default colour (no SGR colour in force)
    int pc;          // the PC colour 0-15 it stands for (16 ANSI or VGA RGB); -1 none
};

class VtermView {
public:
    VtermView(int columns, int rows);
    ~VtermView();
    VtermView(const VtermView&) = delete;
    VtermView& operator=(const VtermView&) = delete;

    void feed(std::string_view bytes);
    void resize(int columns, int rows);

    // The cell's character; 0 for a cell never written since it was erased.
    uint32_t code_point(int x, int y) const;
    // The cell shows nothing: blank (or erased) character.
    bool blank(int x, int y) const;
    ViewColour foreground(int x, int y) const;
    ViewColour background(int x, int y) const;
    // The text of `length` cells from (x, y) as UTF-8, a blank cell as ' '.
    std::string text(int x, int y, int length) const;

    bool alternate_screen() const { return alternateScreen_; }
    bool cursor_visible() const { return cursorVisible_; }
    // Pushes of kitty keyboard flags not yet popped, seen in the bytes.
    int kitty_depth() const { return kittyDepth_; }
    bool win32_input_mode() const { return win32InputMode_; }
    // Whether any byte fed was a C0 control other than ESC, CR, LF and BEL
    // outside an escape sequence, DEL, or a C1 control in UTF-8: something a
    // cell's glyph must never be.
    bool raw_control_seen() const { return rawControl_; }

    // libvterm's report of a mode change (its callback calls this).
    void on_mode(int prop, bool value);

private:
    void track_modes(std::string_view bytes);

    VTerm* vterm_;
    VTermScreen* screen_;
    bool alternateScreen_ = false;
    bool cursorVisible_ = true;
    int kittyDepth_ = 0;
    bool win32InputMode_ = false;
    bool rawControl_ = false;
    std::string pending_;  // an escape sequence split between feeds
    unsigned char previous_ = 0;
};

}  // namespace qvn::test
