// The terminal's input: the key decoder, pure, that turns the bytes a
// terminal sends into key events, and the key reader thread that plays them
// to the keyboard interrupt.
#pragma once

#include <cstdint>

namespace qvn {

// ---- The key decoder: press, repeat and release events of set-1 make codes.
// It knows three forms of input, all at once: the kitty keyboard protocol
// (CSI ... u and friends, with press, repeat and release), win32-input-mode
// (CSI Vk;Sc;Uc;Kd;Cs;Rc _) and the legacy sequences of xterm, VTE, tmux and
// the Linux console, which only report presses and so become taps. It is
// incremental: bytes may be fed one at a time, split anywhere, and anything
// it does not know is dropped without harm. It also reports the answers to
// the keyboard queries and the focus events.

enum class KeyEventType : uint8_t {
    Press,       // the key went down: its entry becomes 1
    Repeat,      // the terminal repeats a key it holds down (kitty event type 2)
    Release,     // the key went up: its entry becomes 0
    Tap,         // a press whose release the terminal does not report
    KittyFlags,  // answer to CSI ? u: the kitty keyboard flags now in force
    Attributes,  // answer to CSI c (primary device attributes)
    FocusIn,     // the window got the focus (CSI I)
    FocusOut,    // the window lost the focus (CSI O): no release comes for keys held now
};

struct KeyEvent {
    KeyEventType type;
    uint8_t code;       // set-1 make code (1..127) of a key event; 0 otherwise
    uint8_t flags = 0;  // the flags of a KittyFlags answer (their low eight bits)
};

// The kitty flag that reports event types: presses and releases.
constexpr uint32_t kKittyReportEventTypes = 2;

// Longest escape sequence kept; a longer one is skipped to its end.
constexpr int kKeySequenceMax = 48;
// The most events a single byte can complete (a pending ESC and a key).
constexpr int kKeyEventsPerByte = 2;
// How long a lone ESC waits for a following byte before it is Escape.
constexpr int kLoneEscapeMilliseconds = 50;

struct KeyDecoder {
    uint8_t sequence[kKeySequenceMax] = {};  // the escape sequence read so far, ESC first
    int length = 0;                          // 0: not inside a sequence
    bool overlong = false;                   // the sequence outgrew the buffer: dropped at its end
    bool kitty = false;                      // a CSI key without an event type is a press, not a tap
};

// A fresh decoder; `kitty` says whether the kitty protocol's event types are
// in force. The key reader changes it whenever a KittyFlags answer says.
KeyDecoder make_key_decoder(bool kitty);

// Feeds one byte; writes the events it completes into out and returns how many.
int decode_key_byte(KeyDecoder& decoder, uint8_t byte, KeyEvent out[kKeyEventsPerByte]);

// Feeds a block of bytes; out needs room for kKeyEventsPerByte events a byte.
int decode_key_bytes(KeyDecoder& decoder, const uint8_t* bytes, int count, KeyEvent* out);

// True while a sequence is unfinished: the reader then waits at most
// kLoneEscapeMilliseconds for more before calling decode_key_timeout.
bool key_decoder_pending(const KeyDecoder& decoder);

// No byte followed in time: a lone ESC becomes an Escape tap; any longer
// unfinished sequence is dropped. Returns the number of events (0 or 1).
int decode_key_timeout(KeyDecoder& decoder, KeyEvent out[1]);

// The set-1 make code of a kitty key code (Unicode or functional), or 0
// for a key the editor does not use.
uint8_t kitty_key_scan_code(uint32_t key);

// The set-1 make code of a single legacy byte (CR, LF, '-', '=', '+', '[',
// ']'), or 0.
uint8_t legacy_byte_scan_code(uint8_t byte);

}  // namespace qvn
