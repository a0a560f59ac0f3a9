// The terminal's key input with the key queue: bytes written into a pipe are
// read by host_wait_for_keys, decoded, and queued as the bytes the keyboard
// interrupt takes (a make code for a press or a repeat, a break code for a
// release, both for a tap), in order, with nothing lost or doubled however
// many come at once; and the same against the model of the key rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "host/posix/terminal_input.h"
#include "host/terminal.h"
#include "support/common/key_model.h"
#include "support/common/test_names.h"

namespace qvn {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t up(int code) { return static_cast<uint8_t>(code | 0x80); }

// A tap as the queue holds it: the press and its release.
Bytes taps(int code, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) {
        bytes.push_back(static_cast<uint8_t>(code));
        bytes.push_back(up(code));
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using test::KeyMove;
using test::KeyStroke;

constexpr uint8_t kShift = 0x2A;
// The queue the input fills, as the main loop's wait would have it filled.
KeyQueue inputQueue;

// After each part of the input, a tap of a key no form gives otherwise:
// once its release is queued, the input has decoded everything before it.
constexpr uint8_t kMark = 0x7F;
const std::string kMarkBytes = "\x1b[0;127;0;1;0;1_\x1b[0;127;0;0;0;1_";

enum class Form { Kitty, Win32 };

class TerminalInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_key_queue(inputQueue);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
    }

    void TearDown() override {
        stop_key_input();
        close_input();
        close(readEnd_);
        clear_key_queue(inputQueue);
    }

    // `rawKeyboard`: as a Linux console's keyboard in K_RAW says it.
    void start(bool kitty, const std::string& kept = "", const std::atomic<bool>* rawKeyboard = nullptr) {
        ASSERT_TRUE(start_key_input(KeyInputOptions{.input = readEnd_,
                                                    .eventTypesConfirmed = kitty,
                                                    .kept = reinterpret_cast<const uint8_t*>(kept.data()),
                                                    .keptCount = static_cast<int>(kept.size()),
                                                    .rawKeyboard = rawKeyboard}));
    }

    // With the held key's repeats gathered for `milliseconds`.
    void start_gathering(int milliseconds, bool kitty, const std::atomic<bool>* rawKeyboard = nullptr) {
        ASSERT_TRUE(start_key_input(KeyInputOptions{.input = readEnd_,
                                                    .eventTypesConfirmed = kitty,
                                                    .rawKeyboard = rawKeyboard,
                                                    .repeatGatherMilliseconds = milliseconds}));
    }

    // Sends `bytes` and makes one wait: what it queued, and how long it took.
    Bytes one_wait(const std::string& bytes, long long* milliseconds) {
        send(bytes);
        auto sent = std::chrono::steady_clock::now();
        host_wait_for_keys(inputQueue);
        *milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        return take_queue();
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void close_input() {
        if (writeEnd_ >= 0) close(writeEnd_);
        writeEnd_ = -1;
    }

    // Everything queued by one wait of the main loop.
    static Bytes take_queue() {
        Bytes bytes;
        uint8_t byte;
        while (pop_key_byte(inputQueue, &byte)) bytes.push_back(byte);
        return bytes;
    }

    // Ends the input and collects all it queues, wait after wait, the queue
    // emptied between them as the main loop does.
    Bytes queued_to_the_end() {
        close_input();
        Bytes all;
        for (int waits = 0; waits < 10000; ++waits) {
            host_wait_for_keys(inputQueue);
            if (key_queue_empty(inputQueue) && key_input_ended()) return all;
            all = all + take_queue();
        }
        ADD_FAILURE() << "the input never came to its end";
        return all;
    }

    // Collects what the waits queue until the input ends, which `writer`
    // brings about.
    Bytes queued_to_the_end_of(std::thread& writer) {
        Bytes all;
        for (int waits = 0; waits < 10000; ++waits) {
            host_wait_for_keys(inputQueue);
            all = all + take_queue();
            if (key_input_ended()) break;
        }
        writer.join();
        return all;
    }

    // Sends `bytes`, ends the input: what it queued.
    Bytes queued(const std::string& bytes) {
        send(bytes);
        return queued_to_the_end();
    }

    // Sends a part of the input and the mark, and takes what the waits
    // queue up to the mark's release (the mark left out).
    void send_part(const std::string& bytes, Bytes& queued) {
        send(bytes + kMarkBytes);
        for (int waits = 0; waits < 1000; ++waits) {
            host_wait_for_keys(inputQueue);
            uint8_t byte;
            while (pop_key_byte(inputQueue, &byte)) {
                if (byte == (kMark | 0x80)) return;
                if (byte != kMark) queued.push_back(byte);
            }
        }
        ADD_FAILURE() << "the mark never came";
    }

    // The strokes through the input, as `form` sends them, a stop (the
    // signal watcher's reset) between the reads where the strokes have one.
    Bytes through_the_input(const std::vector<KeyStroke>& strokes, Form form) {
        EXPECT_TRUE(start_key_input(KeyInputOptions{.input = readEnd_, .eventTypesConfirmed = true}));
        Bytes queued;
        std::vector<KeyStroke> part;
        auto flush = [&] {
            send_part(form == Form::Kitty ? test::kitty_bytes_of(part) : test::win32_bytes_of(part), queued);
            part.clear();
        };
        for (const KeyStroke& s : strokes) {
            if (s.move == KeyMove::Stop) {
                flush();
                reset_key_input_form();
            } else {
                part.push_back(s);
            }
        }
        flush();
        stop_key_input();
        return queued;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
};

struct FormCase {
    const char* name;
    bool kitty;  // kitty event types in force from the start
    std::string bytes;
    Bytes queued;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const FormCase kFormCases[] = {
    {"ten legacy Right taps in one read", false,
     [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "\x1b[C";
         return s;
     }(),
     taps(kKeyRight, 10)},
    {"legacy taps of different keys in their order", false, "\x1b[B\x1b[A\r-\x1b[6~]",
     taps(kKeyDown, 1) + taps(kKeyUp, 1) + taps(kKeyEnter, 1) + taps(kKeyMinus, 1) + taps(kKeyPageDown, 1) +
         taps(kKeyRightBracket, 1)},
    {"kitty press, repeats, release",
     true,
     "\x1b[1;1:1B\x1b[1;1:2B\x1b[1;1:2B\x1b[1;1:3B",
     {kKeyDown, kKeyDown, kKeyDown, up(kKeyDown)}},
    {"kitty press with its type left out", true, "\x1b[B\x1b[1;1:3B", {kKeyDown, up(kKeyDown)}},
    {"keypad 8 with Num Lock is Up", true, "\x1b[57407;129u\x1b[57407;129:3u", {kKeyUp, up(kKeyUp)}},
    // kitty sends the first press after the focus came back as a repeat:
    // every repeat stores 1 again, so it holds the key.
    {"a repeat of a key that is up presses it",
     true,
     "\x1b[1;1:1C\x1b[1;1:3C\x1b[1;1:2C\x1b[1;1:3C",
     {kKeyRight, up(kKeyRight), kKeyRight, up(kKeyRight)}},
    {"win32-input-mode press and release",
     false,
     "\x1b[13;28;13;1;0;1_\x1b[13;28;13;0;0;1_",
     {kKeyEnter, up(kKeyEnter)}},
    {"win32-input-mode Shift is its own key", false, "\x1b[16;42;0;1;16;1_\x1b[16;42;0;0;0;1_", {0x2A, up(0x2A)}},
    // Before the first flags answer, and after one without event types
    // (flag 2), a key without an event type is a tap; after one with, a press.
    {"the kitty flags answers set the form of the keys after them", false,
     "\x1b[B\x1b[?1u\x1b[B\x1b[?15u\x1b[B\x1b[1;1:3B", taps(kKeyDown, 2) + Bytes{kKeyDown, up(kKeyDown)}},
    // The window lost the focus: the releases of the keys held went to
    // another window; one release for each, nothing for a key that is up.
    {"a focus-out releases the keys held, in the order of their codes",
     true,
     "\x1b[1;1:1B\x1b[1;1:1C\x1b[1;1:1A\x1b[1;1:3A\x1b[O\x1b[I\x1b[O",
     {kKeyDown, kKeyRight, kKeyUp, up(kKeyUp), up(kKeyRight), up(kKeyDown)}},
    {"a legacy minus while Down is held is a tap",
     true,
     "\x1b[1;1:1B-\x1b[1;1:3B",
     {kKeyDown, kKeyMinus, up(kKeyMinus), up(kKeyDown)}},
    // A terminal that confirmed the event types but sends legacy keys: a
    // key without an event type pressed again while held, or a key in a
    // form only legacy terminals send, lets go of the keys it pressed, and
    // its keys are taps from then on.
    {"a confirmed terminal's legacy Down twice is two taps", true, "\x1b[B\x1b[B\x1b[B",
     Bytes{kKeyDown, up(kKeyDown)} + taps(kKeyDown, 2)},
    {"a confirmed terminal's legacy Down before a legacy Enter", true, "\x1b[B\r\x1b[A",
     Bytes{kKeyDown, up(kKeyDown)} + taps(kKeyEnter, 1) + taps(kKeyUp, 1)},
    {"a confirmed terminal's legacy Down before an SS3 Up", true, "\x1b[1;1:1C\x1b[B\x1bOA",
     Bytes{kKeyRight, kKeyDown, up(kKeyDown)} + taps(kKeyUp, 1)},
};

class TerminalInputFormTest : public TerminalInputTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(TerminalInputFormTest, QueuesTheKeyboardBytesInOrder) {
    const FormCase& c = GetParam();
    start(c.kitty);
    EXPECT_EQ(queued(c.bytes), c.queued);
}

INSTANTIATE_TEST_SUITE_P(Forms, TerminalInputFormTest, ::testing::ValuesIn(kFormCases), test::ParamName());

// Type-ahead: bytes read while the start-up queries waited are decoded
// first, in the form they were sent in, answers included, in order.
TEST_F(TerminalInputTest, KeptBytesAreDecodedFirstInTheFormOfTheirTime) {
    start(false, "\x1b[B\x1b[?0u\x1b[?62c\x1b[?0u\x1b[B\x1b[?15u\x1b[C");
    EXPECT_EQ(queued("\x1b[1;1:3C\x1b[A"), (taps(kKeyDown, 2) + Bytes{kKeyRight, up(kKeyRight), kKeyUp}));
}

// A stop or a continue (the signal watcher's reset): the keys held are
// released, and keys come as legacy taps until the next flags answer.
TEST_F(TerminalInputTest, AResetOfTheFormReleasesTheHeldKeysAndTakesKeysAsTaps) {
    start(true);
    send("\x1b[1;1:1B\x1b[1;1:1C");
    host_wait_for_keys(inputQueue);
    EXPECT_EQ(take_queue(), (Bytes{kKeyDown, kKeyRight}));
    reset_key_input_form();
    send("\x1b[A");
    EXPECT_EQ(queued_to_the_end(), (Bytes{up(kKeyRight), up(kKeyDown)} + taps(kKeyUp, 1)));
}

// A lone ESC read just before a stop or a continue resets the form: the
// stop may have discarded the rest of the sequence it began, so it is never
// Escape; the bytes after the reset end what it began. The ESC is read and
// decoded by one wait, which a wake ends before the lone-ESC timeout; the
// reset comes before the next.
TEST_F(TerminalInputTest, LoneEscapeReadBeforeAResetOfTheFormIsNoEscape) {
    struct Case {
        const char* after;  // sent after the reset
        Bytes queued;
    };
    const Case cases[] = {{"=", taps(kKeyEquals, 1)}, {"[C", taps(kKeyRight, 1)}};
    for (const Case& c : cases) {
        if (&c != cases) SetUp();  // the fixture set up the first, and tears down the last
        start(true, "\x1b");
        wake_key_input();
        host_wait_for_keys(inputQueue);
        EXPECT_TRUE(key_queue_empty(inputQueue)) << c.after;
        reset_key_input_form();
        send(c.after);
        EXPECT_EQ(queued_to_the_end(), c.queued) << c.after;
        if (&c != cases + 1) TearDown();
    }
}

// A Linux console's keyboard in K_RAW: every byte read is a scan code and is
// queued as it is, whatever it would mean as text; the prefixes are no key
// of their own but a release of entry 96 (0xE0) or 97 (0xE1), as
// keyboard_interrupt's byte rule takes them.
struct ScanCodeCase {
    const char* name;
    std::string bytes;
};

const ScanCodeCase kScanCodeCases[] = {
    {"cursor block Right", "\xe0\x4d\xe0\xcd"},
    {"keypad 6 held with the keyboard's repeat", "\x4d\x4d\x4d\xcd"},
    {"keypad Enter", "\xe0\x1c\xe0\x9c"},
    {"Up wrapped in the shift of Num Lock", "\xe0\x2a\xe0\x48\xe0\xc8\xe0\xaa"},
    {"Pause", "\xe1\x1d\x45\xe1\x9d\xc5"},
    {"bytes that as text would be an escape sequence", "\x1b\x5b\x41\x1b"},
    {"controller bytes that are no key", std::string("\x00\xfa\xfe\xff", 4)},
};

void PrintTo(const ScanCodeCase& c, std::ostream* os) { *os << c.name; }

class TerminalInputScanCodeTest : public TerminalInputTest, public ::testing::WithParamInterface<ScanCodeCase> {};

TEST_P(TerminalInputScanCodeTest, QueuesTheBytesAsTheyAre) {
    std::atomic<bool> raw{true};
    start(false, "", &raw);
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(queued(bytes), Bytes(bytes.begin(), bytes.end()));
}

INSTANTIATE_TEST_SUITE_P(RawKeyboard, TerminalInputScanCodeTest, ::testing::ValuesIn(kScanCodeCases),
                         test::ParamName());

// The form is the one in force when the bytes are read: the keys of a
// console whose keyboard was given back (a stop) are its text again. The
// bytes end in 0x0D, a key in both forms (equals, or CR for Enter), so the
// wait returns whichever form it took them in.
TEST_F(TerminalInputTest, TheRawKeyboardAtTheReadDecidesTheFormOfItsBytes) {
    std::atomic<bool> raw{true};
    start(false, "", &raw);
    send("\x48\xc8\x0d\x8d");
    host_wait_for_keys(inputQueue);
    EXPECT_EQ(take_queue(), (Bytes{kKeyUp, up(kKeyUp), kKeyEquals, up(kKeyEquals)}));
    raw.store(false);
    EXPECT_EQ(queued("\x1b[A"), taps(kKeyUp, 1));
}

// Bytes kept from before the start came before the keyboard was taken:
// they are decoded in the form of their time.
TEST_F(TerminalInputTest, KeptBytesComeBeforeTheRawKeyboard) {
    std::atomic<bool> raw{true};
    start(false, "\x1b[B", &raw);
    EXPECT_EQ(queued("\x48\xc8"), (taps(kKeyDown, 1) + Bytes{kKeyUp, up(kKeyUp)}));
}

// A stop releases the keys held on the raw keyboard too, their prefixes
// no key held: one release each, in the order of the codes.
TEST_F(TerminalInputTest, AResetOfTheFormReleasesTheKeysHeldOnTheRawKeyboard) {
    std::atomic<bool> raw{true};
    start(false, "", &raw);
    send("\xe0\x4d\x48\x01\x81\x0d\x8d");
    host_wait_for_keys(inputQueue);
    EXPECT_EQ(take_queue(), (Bytes{0xE0, kKeyRight, kKeyUp, 0x01, 0x81, kKeyEquals, up(kKeyEquals)}));
    reset_key_input_form();
    EXPECT_EQ(queued_to_the_end(), (Bytes{up(kKeyUp), up(kKeyRight)}));
}

// A resize wakes the wait without a key: it returns for the screen to be
// shown again, the queue empty, and the next wait reads on.
TEST_F(TerminalInputTest, AWakeEndsTheWaitWithoutAKey) {
    start(false);
    wake_key_input();
    host_wait_for_keys(inputQueue);
    EXPECT_TRUE(key_queue_empty(inputQueue));
    EXPECT_FALSE(key_input_ended());
    EXPECT_EQ(queued("\x1b[D"), taps(kKeyLeft, 1));
}

TEST_F(TerminalInputTest, LoneEscapeIsEscapeAfterAShortWait) {
    start(false);
    send("\x1b");
    auto sent = std::chrono::steady_clock::now();
    host_wait_for_keys(inputQueue);
    auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(take_queue(), taps(kKeyEscape, 1));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 40)
        << "ESC was taken before a following byte could come";
}

// A held key's repeats: after a read that gave only them, the next read
// waits out the gather (a poll's timeout cannot end early), then takes
// what came meanwhile, in order; in each form a held key repeats in.
struct GatherCase {
    const char* name;
    bool kitty;
    bool raw;
    std::string press, repeat, release;
    uint8_t code;
};

void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

const GatherCase kGatherCases[] = {
    {"kitty repeats", true, false, "\x1b[1;1:1B", "\x1b[1;1:2B\x1b[1;1:2B", "\x1b[1;1:3B", kKeyDown},
    {"win32-input-mode key-downs of a held key", false, false, "\x1b[13;28;13;1;0;1_",
     "\x1b[13;28;13;1;0;1_\x1b[13;28;13;1;0;1_", "\x1b[13;28;13;0;0;1_", kKeyEnter},
    {"make codes of a held key on a raw keyboard", false, true, "\x48", "\x48\x48", "\xc8", kKeyUp},
};

class TerminalInputRepeatGatherTest : public TerminalInputTest, public ::testing::WithParamInterface<GatherCase> {};

TEST_P(TerminalInputRepeatGatherTest, TheReadAfterOnlyRepeatsWaitsForTheGather) {
    const GatherCase& c = GetParam();
    std::atomic<bool> raw{c.raw};
    start_gathering(300, c.kitty, &raw);
    long long ms = 0;
    EXPECT_EQ(one_wait(c.press, &ms), Bytes{c.code});
    Bytes repeats = one_wait(c.repeat, &ms);
    while (!key_queue_empty(inputQueue) || repeats.size() < 2) {
        host_wait_for_keys(inputQueue);
        repeats = repeats + take_queue();
    }
    EXPECT_EQ(repeats, (Bytes{c.code, c.code}));
    EXPECT_EQ(one_wait(c.release + c.press + c.release, &ms), (Bytes{up(c.code), c.code, up(c.code)}));
    EXPECT_GE(ms, 250) << "the release was read before the repeats' gather was over";
}

INSTANTIATE_TEST_SUITE_P(HeldKeys, TerminalInputRepeatGatherTest, ::testing::ValuesIn(kGatherCases), test::ParamName());

// A read that gave anything besides repeats of held keys is not gathered
// after: with a gather of 20 s, a wait that did gather would take that long.
TEST_F(TerminalInputTest, ReadsOfMoreThanRepeatsOfHeldKeysAreNotGatheredAfter) {
    const struct {
        const char* name;
        std::string first;
        Bytes firstQueued;
    } cases[] = {
        {"a press", "\x1b[1;1:1C", {kKeyRight}},
        {"a repeat of a key that is up", "\x1b[1;1:2C", {kKeyRight}},
        {"a repeat and a press", "\x1b[1;1:1C\x1b[1;1:2C\x1b[1;1:1B", {kKeyRight, kKeyRight, kKeyDown}},
        {"a focus-out after a repeat", "\x1b[1;1:1C\x1b[1;1:2C\x1b[O", {kKeyRight, kKeyRight, up(kKeyRight)}},
    };
    for (const auto& c : cases) {
        start_gathering(20000, true);
        long long ms = 0;
        Bytes first = one_wait(c.first, &ms);
        while (!key_queue_empty(inputQueue) || first.size() < c.firstQueued.size()) {
            host_wait_for_keys(inputQueue);
            first = first + take_queue();
        }
        EXPECT_EQ(first, c.firstQueued) << c.name;
        Bytes next = one_wait("-", &ms);
        EXPECT_EQ(next, taps(kKeyMinus, 1)) << c.name;
        EXPECT_LT(ms, 10000) << c.name << ": the next read waited for a gather";
        stop_key_input();
    }
}

// A resize, a stop or a continue wakes the wait at once, gather or not;
// the wait after it reads on without gathering again.
TEST_F(TerminalInputTest, AWakeEndsTheGather) {
    start_gathering(20000, true);
    long long ms = 0;
    EXPECT_EQ(one_wait("\x1b[1;1:1B", &ms), Bytes{kKeyDown});
    EXPECT_EQ(one_wait("\x1b[1;1:2B", &ms), Bytes{kKeyDown});
    send("\x1b[1;1:3B");
    wake_key_input();
    EXPECT_EQ(one_wait("", &ms), Bytes{});
    EXPECT_LT(ms, 10000) << "the wake did not end the gather";
    EXPECT_EQ(one_wait("", &ms), Bytes{up(kKeyDown)});
    EXPECT_LT(ms, 10000) << "the wait after the wake gathered again";
}

// More keys in one write than the queue holds: read in pieces, decoded as
// the queue has room, none lost.
TEST_F(TerminalInputTest, ABurstLargerThanTheQueueLosesNothing) {
    start(false);
    EXPECT_EQ(queued(std::string(3 * kKeyQueueSize, '-')), taps(kKeyMinus, 3 * kKeyQueueSize));
}

// Every key held, then a focus-out, in one write: the releases of all of
// them fit.
TEST_F(TerminalInputTest, AFocusOutAfterEveryKeyHeldLosesNoRelease) {
    start(false);
    std::string bytes;
    Bytes expected;
    for (int code = 1; code < kKeyCount; ++code) {
        bytes += "\x1b[0;" + std::to_string(code) + ";0;1;0;1_";
        expected.push_back(static_cast<uint8_t>(code));
    }
    for (int code = 1; code < kKeyCount; ++code) expected.push_back(up(code));
    EXPECT_EQ(queued(bytes + "\x1b[O"), expected);
}

// One read that fills the queue to its last bytes before a focus-out: 502
// taps and 11 keys held take 1015 of its 1024 bytes, and the 11 releases
// the focus-out gives must wait for room, not be lost.
TEST_F(TerminalInputTest, AFocusOutWhenTheQueueIsNearlyFullLosesNoRelease) {
    start(false);
    std::string bytes(502, '\r');
    Bytes expected = taps(kKeyEnter, 502);
    const int held[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};
    for (int code : held) {
        bytes += "\x1b[0;" + std::to_string(code) + ";0;1;0;1_";
        expected.push_back(static_cast<uint8_t>(code));
    }
    for (int code : held) expected.push_back(up(code));
    EXPECT_EQ(queued(bytes + "\x1b[O"), expected);
}

// A bracketed paste whose end never comes ends when no byte follows for
// kStringEndMilliseconds: a key sent well after that acts.
TEST_F(TerminalInputTest, APasteWithoutItsEndEndsAfterASecondWithoutAByte) {
    start(false);
    send("\x1b[200~]]");
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kStringEndMilliseconds));
        send("-");
        close_input();
    });
    Bytes queuedBytes = queued_to_the_end_of(later);
    EXPECT_EQ(queuedBytes, taps(kKeyMinus, 1));
}

// An OSC the terminal sends is no key, however many of the editor's key
// bytes it holds; `ESC ]` alone in its read is Alt+].
TEST_F(TerminalInputTest, ATerminalsStringIsNoKeyAndAltBracketAloneIsTheKey) {
    start(false);
    std::string osc = "\x1b]11;]]==[[--\r\x1b\\";
    Bytes queuedBytes;
    send_part(osc + "-", queuedBytes);
    EXPECT_EQ(queuedBytes, taps(kKeyMinus, 1));
    send("\x1b]");
    host_wait_for_keys(inputQueue);
    EXPECT_EQ(take_queue(), taps(kKeyRightBracket, 1));
}

TEST_F(TerminalInputTest, EndOfInputIsNoticedAndEndsTheWaits) {
    start(false);
    EXPECT_FALSE(key_input_ended());
    close_input();
    host_wait_for_keys(inputQueue);
    EXPECT_TRUE(key_input_ended());
    host_wait_for_keys(inputQueue);  // returns at once
    EXPECT_TRUE(key_queue_empty(inputQueue));
}

// Against the model of the key rule (support/key_model): seeded random
// keystrokes, sent as a kitty terminal or win32-input-mode sends them, with
// focus-outs, and stops and continues between the reads, queue exactly the
// bytes the rule gives. With the main loop's test against the same model
// (main_loop_model_test), that covers the way from the terminal's bytes to
// what the loop does.
TEST_F(TerminalInputTest, RandomStrokesQueueWhatTheRuleSays) {
    test::StrokeChoice choice;
    choice.codes = {kKeyUp,          kKeyDown,         kKeyPageUp, kKeyPageDown,    kKeyHome,   kKeyEnd,
                    kKeyLeft,        kKeyRight,        kKeyMinus,  kKeyKeypadMinus, kKeyEquals, kKeyKeypadPlus,
                    kKeyLeftBracket, kKeyRightBracket, kKeyEnter,  kKeyEscape,      kShift};
    choice.focusOut = true;
    choice.stop = true;
    for (Form form : {Form::Kitty, Form::Win32}) {
        for (uint32_t seed = 1; seed <= 500; ++seed) {
            std::vector<KeyStroke> strokes = test::random_strokes(seed, 40, choice);
            // kitty gives no event for Shift itself.
            std::vector<KeyStroke> sent;
            for (const KeyStroke& s : strokes) {
                if (form == Form::Win32 || s.code != kShift) sent.push_back(s);
            }
            ASSERT_EQ(through_the_input(sent, form), test::queued_bytes_of(sent))
                << (form == Form::Kitty ? "kitty" : "win32") << ", seed " << seed << ": " << test::describe(sent);
        }
    }
}

}  // namespace
}  // namespace qvn
