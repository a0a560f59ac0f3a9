// The key decoder, pure: the bytes a terminal sends turned into press,
// repeat and release events of set-1 make codes. It knows three forms of
// input, all at once: the kitty keyboard protocol (CSI ... u and friends,
// with press, repeat and release), win32-input-mode
// (CSI Vk;Sc;Uc;Kd;Cs;Rc _) and the legacy sequences of xterm, VTE, tmux and
// the Linux console, which only report presses and so become taps. It is
// incremental: bytes may be fed one at a time, split anywhere, and anything
// it does not know is dropped without harm. Modifiers never change the key:
// Ctrl+Up is Up in every form (`CSI 1;5A`, rxvt's `SS3 a`), and Alt with a
// key is that key, in each form terminals send it: the ESC before a key or
// a sequence, and eight-bit input (the key's byte with bit 7 set, as a
// UTF-8 character). A bracketed paste (`CSI 200 ~` to `CSI 201 ~`) is no
// key and is dropped whole, however long and however it is cut; so are the
// strings a terminal may send (OSC, DCS, APC, PM, SOS, up to ST or BEL).
// It also reports the answers to the keyboard queries, of any length, and
// the focus events.
#pragma once

#include <cstdint>

namespace qvn {

enum class KeyEventType : uint8_t {
    Press,    // the key went down: its entry becomes 1
    Repeat,   // the terminal repeats a key it holds down (kitty event type 2)
    Release,  // the key went up: its entry becomes 0
    Tap,      // a press whose release the terminal does not report
    // A key without an event type where the kitty event types are in
    // force: a press, as such terminals send it, unless the terminal sends
    // legacy keys after all (the key input decides).
    PlainPress,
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

// Longest escape sequence kept; a longer one is skipped to its end (a
// device-attributes answer that long still counts as the answer).
constexpr int kKeySequenceMax = 48;
// The most events a single byte can complete (a pending ESC and a key).
constexpr int kKeyEventsPerByte = 2;
// How long a lone ESC waits for a following byte before it is Escape.
constexpr int kLoneEscapeMilliseconds = 50;
// How long a paste or a terminal's string waits for its next byte before
// it counts as ended: a terminal sends either in one go, and one whose end
// never comes must not keep every later key from the editor.
constexpr int kStringEndMilliseconds = 1000;

struct KeyDecoder {
    uint8_t sequence[kKeySequenceMax] = {};  // the escape sequence read so far, ESC first
    int length = 0;                          // 0: not inside a sequence
    bool overlong = false;                   // the sequence outgrew the buffer: dropped at its end
    bool escapeBeforeChange = false;         // the lone ESC came before a change of form: no Escape
    bool eventTypesConfirmed = false;        // a CSI key without an event type is a press, not a tap
    bool escapePair = false;                 // two ESCs read: Alt with Escape, or Alt before a sequence
    bool paste = false;                      // inside a bracketed paste: every byte dropped up to its end
    uint8_t pasteEndMatched = 0;             // bytes of the paste's end marker read so far
    bool controlString = false;              // inside an OSC, DCS, APC, PM or SOS: dropped up to ST or BEL
    bool stringEscape = false;               // the string's last byte was ESC: ST if a backslash follows
    uint8_t stringIntroducer = 0;            // the string's second byte (']'...) while its body is empty
    uint8_t utf8Lead = 0;                    // the first byte of a two-byte UTF-8 character, or 0
};

// A fresh decoder; `eventTypesConfirmed` says whether the kitty protocol's
// event types are in force. The key input changes it whenever a KittyFlags
// answer says.
KeyDecoder make_key_decoder(bool eventTypesConfirmed);

// Feeds one byte; writes the events it completes into out and returns how many.
int decode_key_byte(KeyDecoder& decoder, uint8_t byte, KeyEvent out[kKeyEventsPerByte]);

// The bytes of one read are all fed: `ESC ]` with nothing after it in
// the read is Alt+], where with more it begins a string the terminal
// sends. Returns the number of events (0 or 1).
int end_key_read(KeyDecoder& decoder, KeyEvent out[1]);

// Feeds the bytes of one read and ends the read; out needs room for
// kKeyEventsPerByte events a byte.
int decode_key_bytes(KeyDecoder& decoder, const uint8_t* bytes, int count, KeyEvent* out);

// True while a sequence, a paste or a string is unfinished: the input then
// waits at most key_decoder_wait_milliseconds for more before calling
// decode_key_timeout.
bool key_decoder_pending(const KeyDecoder& decoder);

// How long the input waits for the next byte before decode_key_timeout:
// kLoneEscapeMilliseconds inside a sequence, kStringEndMilliseconds inside
// a paste or a string, -1 (no limit) otherwise.
int key_decoder_wait_milliseconds(const KeyDecoder& decoder);

// The keys come in another form from here on (`eventTypesConfirmed`: as
// for make_key_decoder): after a stop or a continue. A paste being read ends:
// the stop discarded the input not yet read, and the terminal was the
// shell's meanwhile. A sequence half read goes
// on with the bytes that follow, so the rest of a key split across the
// change ends that key instead of counting as keys of its own (the "[" of
// a cursor key's "ESC [ C" would set a value to zero). A lone ESC read
// before is never taken for Escape: in kitty form it can only begin a
// sequence, whose rest a stop may have discarded; it is dropped when no
// sequence follows.
void change_key_decoder_form(KeyDecoder& decoder, bool eventTypesConfirmed);

// No byte followed in time: a lone ESC (or ESC ESC) becomes an Escape tap,
// `ESC [` alone Alt+[, a `[` tap; any longer unfinished sequence is
// dropped, and a paste or a string ends. Returns the number of events (0 or 1).
int decode_key_timeout(KeyDecoder& decoder, KeyEvent out[1]);

// The set-1 make code of a kitty key code (Unicode or functional), or 0
// for a key the editor does not use.
uint8_t kitty_key_scan_code(uint32_t key);

// The set-1 make code of a single legacy byte (CR, LF, '-', '=', '+', '[',
// ']'), or 0.
uint8_t legacy_byte_scan_code(uint8_t byte);

}  // namespace qvn
