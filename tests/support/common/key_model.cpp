#include "support/common/key_model.h"

#include <cstdio>
#include <random>

namespace qvn::test {

// Up, Down, Page Up, Page Down, Home, End, Left, Right, minus (or keypad
// minus), equals (or keypad plus), [, ], Enter, Escape.
const ModelKey kModelKeyOrder[14] = {
    {0x48, 0}, {0x50, 0},    {0x49, 0},    {0x51, 0}, {0x47, 0}, {0x4F, 0}, {0x4B, 0},
    {0x4D, 0}, {0x0C, 0x4A}, {0x0D, 0x4E}, {0x1A, 0}, {0x1B, 0}, {0x1C, 0}, {0x01, 0},
};

namespace {

constexpr int kOrderCount = sizeof kModelKeyOrder / sizeof kModelKeyOrder[0];

// The plain loop on a table of its own: the keys tested in their order, a
// held one acted on, its release waited for.
struct ModelLoop {
    bool table[128] = {};
    int waitingFor = -1;  // index in the order of the key whose release it waits for
    bool actedInPass = false;
    std::vector<uint8_t> actions;

    bool held(int index) const {
        const ModelKey& k = kModelKeyOrder[index];
        return table[k.code] || (k.pairedCode != 0 && table[k.pairedCode]);
    }

    // Runs the pass on from `index` until the loop waits again: for the
    // release of a key it acts on, or idle after a pass that found nothing.
    void run_from(int index) {
        for (;;) {
            for (int i = index; i < kOrderCount; ++i) {
                if (!held(i)) continue;
                actions.push_back(kModelKeyOrder[i].code);
                actedInPass = true;
                waitingFor = i;
                return;
            }
            if (!actedInPass) return;  // idle
            actedInPass = false;       // the next pass, at once
            index = 0;
        }
    }

    void take(uint8_t byte) {
        table[byte & 0x7F] = (byte & 0x80) == 0;
        if (waitingFor >= 0) {
            if (held(waitingFor)) return;
            int next = waitingFor + 1;
            waitingFor = -1;
            run_from(next);
        } else {
            actedInPass = false;
            run_from(0);
        }
    }
};

}  // namespace

std::vector<uint8_t> queued_bytes_of(const std::vector<KeyStroke>& strokes) {
    std::vector<uint8_t> bytes;
    bool held[128] = {};
    for (const KeyStroke& s : strokes) {
        switch (s.move) {
            case KeyMove::Press:
            case KeyMove::Repeat:
                bytes.push_back(s.code);
                held[s.code] = true;
                break;
            case KeyMove::Release:
                bytes.push_back(static_cast<uint8_t>(s.code | 0x80));
                held[s.code] = false;
                break;
            case KeyMove::FocusOut:
            case KeyMove::Stop:
                for (int code = 0; code < 128; ++code) {
                    if (!held[code]) continue;
                    bytes.push_back(static_cast<uint8_t>(code | 0x80));
                    held[code] = false;
                }
                break;
        }
    }
    return bytes;
}

std::vector<uint8_t> model_actions(const std::vector<uint8_t>& queued) {
    ModelLoop loop;
    for (uint8_t byte : queued) loop.take(byte);
    return loop.actions;
}

std::vector<KeyStroke> random_strokes(uint32_t seed, int count, const StrokeChoice& choice) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<KeyStroke> strokes;
    std::vector<uint8_t> down;  // the keys the keyboard holds down now
    auto let_go = [&](int i) {
        strokes.push_back({KeyMove::Release, down[static_cast<size_t>(i)]});
        down.erase(down.begin() + i);
    };
    while (static_cast<int>(strokes.size()) < count) {
        int roll = below(100);
        if (roll < 40 || down.empty()) {
            uint8_t code = choice.codes[static_cast<size_t>(below(static_cast<int>(choice.codes.size())))];
            bool isDown = false;
            for (uint8_t d : down) isDown = isDown || d == code;
            if (isDown) {
                strokes.push_back({KeyMove::Repeat, code});
            } else if (roll < 4) {
                // Held since before the editor looked: its first event is a repeat.
                strokes.push_back({KeyMove::Repeat, code});
                down.push_back(code);
            } else {
                strokes.push_back({KeyMove::Press, code});
                down.push_back(code);
                // Most presses are taps, their release right after.
                if (below(3) != 0) let_go(static_cast<int>(down.size()) - 1);
            }
        } else if (roll < 75) {
            let_go(below(static_cast<int>(down.size())));
        } else if (roll < 92) {
            strokes.push_back({KeyMove::Repeat, down[static_cast<size_t>(below(static_cast<int>(down.size())))]});
        } else if (roll < 96 && choice.focusOut) {
            strokes.push_back({KeyMove::FocusOut, 0});
        } else if (choice.stop) {
            strokes.push_back({KeyMove::Stop, 0});
        }
    }
    while (!down.empty()) let_go(static_cast<int>(down.size()) - 1);
    return strokes;
}

namespace {

// kitty: the key's number and the final byte of its CSI form.
struct KittyForm {
    uint8_t code;
    const char* number;
    char final;
};

const KittyForm kKittyForms[] = {
    {0x48, "1", 'A'},  {0x50, "1", 'B'},  {0x4D, "1", 'C'},     {0x4B, "1", 'D'},
    {0x47, "1", 'H'},  {0x4F, "1", 'F'},  {0x49, "5", '~'},     {0x51, "6", '~'},
    {0x01, "27", 'u'}, {0x1C, "13", 'u'}, {0x0C, "45", 'u'},    {0x0D, "61", 'u'},
    {0x1A, "91", 'u'}, {0x1B, "93", 'u'}, {0x4A, "57412", 'u'}, {0x4E, "57413", 'u'},
};

std::string kitty_event(uint8_t code, int type) {
    for (const KittyForm& f : kKittyForms) {
        if (f.code == code) return std::string("\x1b[") + f.number + ";1:" + std::to_string(type) + f.final;
    }
    return "";  // no key event of its own (Shift)
}

int kitty_type(KeyMove move) { return move == KeyMove::Press ? 1 : move == KeyMove::Repeat ? 2 : 3; }

}  // namespace

// A terminal's bytes for the strokes: each key event as `key` gives it, a
// focus-out and the focus back as CSI O, CSI I; a stop has no bytes.
template <typename KeyBytes>
std::string terminal_bytes_of(const std::vector<KeyStroke>& strokes, KeyBytes key) {
    std::string bytes;
    for (const KeyStroke& s : strokes) {
        if (s.move == KeyMove::FocusOut) {
            bytes += "\x1b[O\x1b[I";
        } else if (s.move != KeyMove::Stop) {
            bytes += key(s);
        }
    }
    return bytes;
}

std::string kitty_bytes_of(const std::vector<KeyStroke>& strokes) {
    return terminal_bytes_of(strokes, [](const KeyStroke& s) { return kitty_event(s.code, kitty_type(s.move)); });
}

std::string win32_bytes_of(const std::vector<KeyStroke>& strokes) {
    // Vk;Sc;Uc;Kd;Cs;Rc: only the scan code and the key's state count.
    return terminal_bytes_of(strokes, [](const KeyStroke& s) {
        return "\x1b[0;" + std::to_string(s.code) + ";0;" + (s.move == KeyMove::Release ? "0" : "1") + ";0;1_";
    });
}

std::string describe(const std::vector<KeyStroke>& strokes) {
    std::string text;
    char part[16];
    for (const KeyStroke& s : strokes) {
        const char* move = s.move == KeyMove::Press      ? "+"
                           : s.move == KeyMove::Repeat   ? "r"
                           : s.move == KeyMove::Release  ? "-"
                           : s.move == KeyMove::FocusOut ? "focus-out"
                                                         : "stop";
        if (s.move == KeyMove::FocusOut || s.move == KeyMove::Stop) {
            snprintf(part, sizeof part, "%s ", move);
        } else {
            snprintf(part, sizeof part, "%s%02X ", move, s.code);
        }
        text += part;
    }
    return text;
}

}  // namespace qvn::test
