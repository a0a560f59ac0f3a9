// The reference every key test is judged by, written from the rule alone:
// the editor acts as a plain loop would (one that tests the keys in their
// order, acts on a held one and waits for its release) if every key event
// (a press, a repeat or a release) reached its key table only after the
// loop had finished with the one before. The model keeps a table of its own and
// the loop's place (idle, or waiting for the release of the key it acted
// on) and gives the keys the loop acts on, in order. Also: seeded random
// keystrokes, and the bytes a host queues or a terminal sends for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvn::test {

// What a keyboard (and the window around it) does.
enum class KeyMove : uint8_t {
    Press,
    Repeat,  // the keyboard's repeat of a key it holds down
    Release,
    FocusOut,  // the window loses the focus: the keys held are let go here
    Stop,      // a stop or a continue: likewise
};

struct KeyStroke {
    KeyMove move;
    uint8_t code;  // set-1 make code; 0 for FocusOut and Stop
};

// The main loop's key order, as a pass tests it; a pair of keys shares one
// action (`pairedCode` 0: none).
struct ModelKey {
    uint8_t code;
    uint8_t pairedCode;
};
extern const ModelKey kModelKeyOrder[14];

// The bytes the key queue holds for the strokes: a press or a repeat is the
// make code, a release the break code, a focus-out or a stop the break code
// of every key whose last byte was a make code, in the order of the codes.
std::vector<uint8_t> queued_bytes_of(const std::vector<KeyStroke>& strokes);

// The codes (the first key of a pair) the loop acts on for the queued bytes,
// in the order it acts.
std::vector<uint8_t> model_actions(const std::vector<uint8_t>& queued);

// `count` random strokes from `codes` (set-1 make codes, a code repeated to
// weigh it), with every key let go at the end; FocusOut and Stop only where
// allowed.
struct StrokeChoice {
    std::vector<uint8_t> codes;
    bool focusOut = false;
    bool stop = false;
};
std::vector<KeyStroke> random_strokes(uint32_t seed, int count, const StrokeChoice& choice);

// The strokes as a kitty terminal with event types sends them (a focus-out
// and the focus back as CSI O, CSI I), and as win32-input-mode. Neither has
// a form for Stop; kitty gives no key event for Shift (0x2A), which is left out.
std::string kitty_bytes_of(const std::vector<KeyStroke>& strokes);
std::string win32_bytes_of(const std::vector<KeyStroke>& strokes);

// Human-readable strokes, for failure messages.
std::string describe(const std::vector<KeyStroke>& strokes);

}  // namespace qvn::test
