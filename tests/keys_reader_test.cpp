// The key reader thread with the key table: bytes written into a pipe are
// decoded and played as key events; a polling loop that tests keys the way
// the main loop does sees every tap exactly once, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/key_state.h"
#include "host/posix/terminal_input.h"
#include "host/terminal.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The keys in the order the main loop tests them.
constexpr int kLoopOrder[] = {kKeyUp,    kKeyDown,         kKeyPageUp,       kKeyPageDown, kKeyHome,
                              kKeyEnd,   kKeyLeft,         kKeyRight,        kKeyMinus,    kKeyKeypadMinus,
                              kKeyEquals, kKeyKeypadPlus,  kKeyLeftBracket,  kKeyRightBracket,
                              kKeyEnter, kKeyEscape};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& key : keyState.keys) key.store(0);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        // Ends any wait now and then, so a broken reader fails a test
        // instead of hanging it; the loop below treats it as no change.
        waker_ = std::thread([this] {
            while (!stopWaker_.load()) {
                std::this_thread::sleep_for(milliseconds(20));
                wake_key_waiters();
            }
        });
    }

    void TearDown() override {
        stop_key_reader();
        stopWaker_.store(true);
        waker_.join();
        if (writeEnd_ >= 0) close(writeEnd_);
        close(readEnd_);
    }

    void start(bool kitty, const std::string& kept = "") {
        ASSERT_TRUE(start_key_reader(KeyReaderOptions{readEnd_, kitty, reinterpret_cast<const uint8_t*>(kept.data()),
                                                      static_cast<int>(kept.size()), false}));
        clear_table_for_the_reader();
    }

    // What install_keyboard does after the start: clear the table and let
    // the reader know.
    static void clear_table_for_the_reader() {
        for (auto& key : keyState.keys) key.store(0);
        host_key_table_cleared();
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Polls like the main loop for `duration`: every key held is recorded,
    // then waited for until released. Returns the keys in the order seen.
    std::vector<int> poll_keys(milliseconds duration, int stopAfter = -1, milliseconds actionTime = milliseconds(0)) {
        std::vector<int> seen;
        auto deadline = Clock::now() + duration;
        while (Clock::now() < deadline && static_cast<int>(seen.size()) != stopAfter) {
            uint32_t changes = keyState.changes.load();
            bool any = false;
            for (int key : kLoopOrder) {
                if (!key_held(key)) continue;
                any = true;
                seen.push_back(key);
                if (actionTime.count() > 0) std::this_thread::sleep_for(actionTime);
                for (;;) {
                    uint32_t c = keyState.changes.load();
                    if (!key_held(key) || Clock::now() >= deadline) break;
                    wait_for_key_change(c);
                }
            }
            if (!any) wait_for_key_change(changes);
        }
        return seen;
    }

    // Waits (without testing keys) until entry `code` holds `value`.
    bool entry_becomes(int code, uint32_t value, milliseconds timeout = milliseconds(2000)) {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (keyState.keys[code].load() == value) return true;
            std::this_thread::sleep_for(milliseconds(2));
        }
        return false;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::thread waker_;
    std::atomic<bool> stopWaker_{false};
};

TEST_F(ReaderTest, TenLegacyRightTapsInOneReadAreTenPresses) {
    start(false);
    std::string burst;
    for (int i = 0; i < 10; ++i) burst += "\x1b[C";
    send(burst);
    std::vector<int> seen = poll_keys(milliseconds(3000), 10);
    EXPECT_EQ(seen, std::vector<int>(10, kKeyRight));
    // None doubled: nothing more comes.
    EXPECT_EQ(poll_keys(milliseconds(300)), std::vector<int>{});
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u);
}

TEST_F(ReaderTest, TapsAreNotLostWhileTheLoopIsBusy) {
    start(false);
    send("\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C");
    // Each action takes a while (a repaint, a file write): the taps wait.
    std::vector<int> seen = poll_keys(milliseconds(3000), 5, milliseconds(30));
    EXPECT_EQ(seen, std::vector<int>(5, kKeyRight));
}

TEST_F(ReaderTest, TapsOfDifferentKeysAreSeenInTheirOrder) {
    start(false);
    send("\x1b[B\x1b[B\x1b[A\r-\x1b[6~]\x1b[A");
    std::vector<int> expected = {kKeyDown, kKeyDown, kKeyUp, kKeyEnter, kKeyMinus, kKeyPageDown, kKeyRightBracket,
                                 kKeyUp};
    EXPECT_EQ(poll_keys(milliseconds(3000), static_cast<int>(expected.size())), expected);
}

TEST_F(ReaderTest, KittyPressWithoutReleaseStaysHeld) {
    start(true);
    send("\x1b[1;1:1B");
    ASSERT_TRUE(entry_becomes(kKeyDown, 1));
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_TRUE(key_held(kKeyDown)) << "after " << (i + 1) * 20 << " ms";
    }
    send("\x1b[1;1:3B");
    EXPECT_TRUE(entry_becomes(kKeyDown, 0));
}

TEST_F(ReaderTest, KittyRepeatKeepsTheKeyHeld) {
    start(true);
    send("\x1b[57407;129u");  // keypad 8 with Num Lock: Up
    ASSERT_TRUE(entry_becomes(kKeyUp, 1));
    EXPECT_TRUE(key_held(kKeyUp));  // seen, as the loop would: the next press waits for that
    // A repeat and then a press of another key: once that one is in, the
    // repeats before it have been played.
    send("\x1b[57407;129:2u\x1b[57407;129:2u\x1b[57407;129:2u\x1b[57414u");
    ASSERT_TRUE(entry_becomes(kKeyEnter, 1));
    EXPECT_TRUE(key_held(kKeyUp));
    send("\x1b[57414;1:3u");
    ASSERT_TRUE(entry_becomes(kKeyEnter, 0));
    // Held once, however many repeats: a loop sees one press.
    std::thread releaser([this] {
        std::this_thread::sleep_for(milliseconds(100));
        send("\x1b[57407;129:3u");
    });
    EXPECT_EQ(poll_keys(milliseconds(600)), std::vector<int>{kKeyUp});
    releaser.join();
    EXPECT_EQ(keyState.keys[kKeyUp].load(), 0u);
}

TEST_F(ReaderTest, Win32EventsPressAndRelease) {
    start(false);
    send("\x1b[13;28;13;1;0;1_");
    ASSERT_TRUE(entry_becomes(kKeyEnter, 1));
    EXPECT_TRUE(key_held(kKeyEnter));
    send("\x1b[13;28;13;0;0;1_");
    EXPECT_TRUE(entry_becomes(kKeyEnter, 0));
}

// A release that comes before the main loop has looked waits for it, in
// every form that reports releases: otherwise a press and its release that
// arrive in one read would go by unseen.
TEST_F(ReaderTest, ReleaseWaitsUntilThePressHasBeenSeen) {
    for (const char* pair : {"\x1b[1;1:1B\x1b[1;1:3B", "\x1b[B\x1b[1;1:3B", "\x1b[40;80;0;1;0;1_\x1b[40;80;0;0;0;1_"}) {
        start(true);
        send(pair);
        ASSERT_TRUE(entry_becomes(kKeyDown, 1)) << pair;
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(keyState.keys[kKeyDown].load(), 1u) << pair << ": released before the press was seen";
        EXPECT_TRUE(key_held(kKeyDown));
        EXPECT_TRUE(entry_becomes(kKeyDown, 0)) << pair;
        stop_key_reader();
    }
}

TEST_F(ReaderTest, TenPressReleasePairsInOneWriteActTenTimes) {
    struct Form {
        const char* name;
        const char* pair;
    };
    const Form forms[] = {
        {"kitty, press type given", "\x1b[1;1:1C\x1b[1;1:3C"},
        {"kitty, press type left out", "\x1b[C\x1b[1;1:3C"},
        {"win32-input-mode", "\x1b[39;77;0;1;0;1_\x1b[39;77;0;0;0;1_"},
    };
    for (const Form& form : forms) {
        start(true);
        std::string burst;
        for (int i = 0; i < 10; ++i) burst += form.pair;
        send(burst);
        EXPECT_EQ(poll_keys(milliseconds(3000), 10), std::vector<int>(10, kKeyRight)) << form.name;
        EXPECT_EQ(poll_keys(milliseconds(200)), std::vector<int>{}) << form.name << ": more than ten";
        EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u) << form.name;
        stop_key_reader();
    }
}

// Equals and keypad plus share one action: the loop tests keypad plus only
// once it has found equals up. Here it takes its time between the two
// tests, which is where a press of keypad plus just after the release of
// equals would land and be taken for the pair still held: so would one
// pressed together with equals again right after a tap of equals. A key
// the loop never tests (Shift) pressed and released in between changes
// nothing.
TEST_F(ReaderTest, PressOfTheOtherKeyOfAPairJustAfterTheReleaseActs) {
    const std::string equalsDown = "\x1b[187;13;61;1;0;1_";
    const std::string equalsUp = "\x1b[187;13;61;0;0;1_";
    const std::string plusDown = "\x1b[107;78;43;1;0;1_";
    const std::string plusUp = "\x1b[107;78;43;0;0;1_";
    const std::string shift = "\x1b[16;42;0;1;16;1_\x1b[16;42;0;0;0;1_";
    struct Case {
        const char* name;
        std::string bytes;  // sent three times in one write
        int actions;        // of the three
    };
    const Case cases[] = {
        {"one after the other", equalsDown + equalsUp + plusDown + plusUp, 6},
        {"Shift between them", equalsDown + equalsUp + shift + plusDown + plusUp, 6},
        {"equals tapped, then both held together", equalsDown + equalsUp + equalsDown + plusDown + equalsUp + plusUp,
         6},
    };
    for (const Case& c : cases) {
        start(true);
        send(c.bytes + c.bytes + c.bytes);
        auto pair_held = [] {
            if (key_held(kKeyEquals)) return true;
            std::this_thread::sleep_for(milliseconds(20));
            return key_held(kKeyKeypadPlus);
        };
        int actions = 0;
        auto deadline = Clock::now() + milliseconds(3000);
        while (Clock::now() < deadline) {
            uint32_t changes = keyState.changes.load();
            if (!pair_held()) {
                wait_for_key_change(changes);
                continue;
            }
            ++actions;
            for (;;) {
                uint32_t changed = keyState.changes.load();
                if (!pair_held() || Clock::now() >= deadline) break;
                wait_for_key_change(changed);
            }
            if (actions == c.actions) break;
        }
        EXPECT_EQ(actions, c.actions) << c.name;
        EXPECT_EQ(keyState.keys[kKeyEquals].load() + keyState.keys[kKeyKeypadPlus].load(), 0u) << c.name;
        stop_key_reader();
    }
}

// Keys the main loop never tests (here Shift, in win32 form) are not held
// back: nothing would ever look at them.
TEST_F(ReaderTest, ReleaseOfAnUntestedKeyDoesNotWait) {
    start(false);
    send("\x1b[16;42;0;1;16;1_\x1b[16;42;0;0;0;1_\x1b[39;77;0;1;0;1_\x1b[39;77;0;0;0;1_");
    EXPECT_EQ(poll_keys(milliseconds(2000), 1), std::vector<int>{kKeyRight});
    EXPECT_EQ(keyState.keys[42].load(), 0u);
}

// Keys rolled over (the next pressed before the last one is let go) in one
// write: each acts once, in the order pressed, though the loop tests them
// in another order; a press waits until the loop has seen the one before.
TEST_F(ReaderTest, RolledOverKeysInOneWriteEachActInTheirOrder) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<int> seen;
    };
    const Case cases[] = {
        {"Right, then Left before Right is let go", "\x1b[1;1:1C\x1b[1;1:1D\x1b[1;1:3C\x1b[1;1:3D",
         {kKeyRight, kKeyLeft}},
        {"End, Home and Up", "\x1b[1;1:1F\x1b[1;1:1H\x1b[1;1:3F\x1b[1;1:1A\x1b[1;1:3H\x1b[1;1:3A",
         {kKeyEnd, kKeyHome, kKeyUp}},
        {"win32: Escape, then Enter", "\x1b[27;1;27;1;0;1_\x1b[13;28;13;1;0;1_\x1b[27;1;27;0;0;1_\x1b[13;28;13;0;0;1_",
         {kKeyEscape, kKeyEnter}},
    };
    for (const Case& c : cases) {
        start(true);
        send(c.bytes);
        EXPECT_EQ(poll_keys(milliseconds(2000), static_cast<int>(c.seen.size())), c.seen) << c.name;
        EXPECT_EQ(poll_keys(milliseconds(200)), std::vector<int>{}) << c.name << ": more than pressed";
        stop_key_reader();
    }
}

TEST_F(ReaderTest, FocusOutReleasesEveryHeldKey) {
    start(true);
    // Down held, the window loses the focus (its release goes elsewhere),
    // comes back, and Right is tapped: Down acts once, then Right acts.
    send("\x1b[1;1:1B\x1b[O\x1b[I\x1b[1;1:1C\x1b[1;1:3C");
    EXPECT_EQ(poll_keys(milliseconds(2000), 2), (std::vector<int>{kKeyDown, kKeyRight}));
    EXPECT_EQ(keyState.keys[kKeyDown].load(), 0u);
}

// A repeat keeps a held key held but never makes a released key a new
// press: kitty releases a held key itself at a focus-out and sends only
// repeats once the focus is back, and a focus-out or a release here leaves
// the key up the same way. Down, tapped after, shows all was played.
TEST_F(ReaderTest, RepeatOfAReleasedKeyIsNoNewPress) {
    struct Form {
        const char* name;
        bool kitty;
        const char* bytes;
    };
    const Form forms[] = {
        {"kitty's release at the focus-out", true,
         "\x1b[1;1:1C\x1b[O\x1b[1;1:3C\x1b[I\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:3C"},
        {"the focus-out alone", true, "\x1b[1;1:1C\x1b[O\x1b[I\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:3C"},
        {"repeats after the release", true, "\x1b[1;1:1C\x1b[1;1:3C\x1b[1;1:2C\x1b[1;1:2C"},
        {"repeats after a tap", false, "\x1b[C\x1b[1;1:2C\x1b[1;1:2C"},
    };
    for (const Form& form : forms) {
        start(form.kitty);
        send(std::string(form.bytes) + "\x1b[1;1:1B\x1b[1;1:3B");
        EXPECT_EQ(poll_keys(milliseconds(3000), 2), (std::vector<int>{kKeyRight, kKeyDown})) << form.name;
        EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u) << form.name;
        stop_key_reader();
    }
}

// A key held since before the start, whose press went elsewhere, reads as
// held from its first repeat on, as with the keyboard's own repeat.
TEST_F(ReaderTest, RepeatOfAKeyHeldSinceBeforeTheStartHoldsIt) {
    start(true);
    send("\x1b[1;1:2C");
    ASSERT_TRUE(entry_becomes(kKeyRight, 1));
    std::thread releaser([this] {
        std::this_thread::sleep_for(milliseconds(100));
        send("\x1b[1;1:2C\x1b[1;1:2C\x1b[1;1:3C");
    });
    EXPECT_EQ(poll_keys(milliseconds(600)), std::vector<int>{kKeyRight});
    releaser.join();
    EXPECT_EQ(keyState.keys[kKeyRight].load(), 0u);
}

// The form of the keys follows the kitty flags answers in the input: before
// the first one, and after one without event types (flag 2), a key without
// an event type is a tap; after one with them, a press.
TEST_F(ReaderTest, KittyFlagsAnswersSetTheFormOfTheKeysAfterThem) {
    start(false);
    send("\x1b[B\x1b[?1u\x1b[B\x1b[?15u\x1b[B");
    EXPECT_EQ(poll_keys(milliseconds(2000), 3), (std::vector<int>(3, kKeyDown)));
    EXPECT_EQ(keyState.keys[kKeyDown].load(), 1u) << "the press after the answer with event types";
    send("\x1b[1;1:3B");
    EXPECT_TRUE(entry_becomes(kKeyDown, 0));
}

// Type-ahead: bytes read while the start-up queries waited are decoded in
// the form they were sent in, answers included, in order.
TEST_F(ReaderTest, KeptBytesAreDecodedInTheFormOfTheirTime) {
    start(false, "\x1b[B\x1b[?0u\x1b[?62c\x1b[?0u\x1b[B\x1b[?15u\x1b[C");
    send("\x1b[1;1:3C\x1b[A");
    EXPECT_EQ(poll_keys(milliseconds(1000), 4), (std::vector<int>{kKeyDown, kKeyDown, kKeyRight, kKeyUp}));
    EXPECT_EQ(keyState.keys[kKeyDown].load(), 0u) << "a key typed before the push stuck";
    EXPECT_EQ(keyState.keys[kKeyUp].load(), 1u) << "a press after the confirmation is a press";
}

TEST_F(ReaderTest, LoneEscapeIsEscapeAfterAShortWait) {
    start(false);
    auto sent = Clock::now();
    send("\x1b");
    std::vector<int> seen = poll_keys(milliseconds(2000), 1);
    auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
    EXPECT_EQ(seen, std::vector<int>{kKeyEscape});
    EXPECT_GE(elapsed.count(), 40) << "ESC was taken before a following byte could come";
}

TEST_F(ReaderTest, KeptBytesArePlayedFirst) {
    start(false, "\x1b[C\x1b[?62c");
    send("\x1b[D");
    EXPECT_EQ(poll_keys(milliseconds(2000), 2), (std::vector<int>{kKeyRight, kKeyLeft}));
}

TEST_F(ReaderTest, TapDuringAnotherHeldKeyDoesNotBlockTheReader) {
    start(true);
    // Down held (kitty); a legacy '-' comes while the loop would only wait
    // for Down; then Down's release must still get through.
    send("\x1b[1;1:1B");
    ASSERT_TRUE(entry_becomes(kKeyDown, 1));
    EXPECT_TRUE(key_held(kKeyDown));
    send("-\x1b[1;1:3B");
    EXPECT_TRUE(entry_becomes(kKeyDown, 0));
    EXPECT_EQ(keyState.keys[kKeyMinus].load(), 0u);
}

TEST_F(ReaderTest, NothingIsPlayedBeforeTheTableIsCleared) {
    ASSERT_TRUE(start_key_reader(KeyReaderOptions{readEnd_, true, nullptr, 0, false}));
    send("\x1b[1;1:1B");
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(keyState.keys[kKeyDown].load(), 0u) << "played before the table was cleared";
    clear_table_for_the_reader();
    EXPECT_TRUE(entry_becomes(kKeyDown, 1)) << "the key read before the clear was lost";
}

TEST_F(ReaderTest, EndOfInputIsNoticed) {
    start(false);
    EXPECT_FALSE(key_reader_ended());
    close(writeEnd_);
    writeEnd_ = -1;
    auto deadline = Clock::now() + milliseconds(2000);
    while (!key_reader_ended() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_TRUE(key_reader_ended());
}

TEST_F(ReaderTest, StopEndsAReaderThatWaitsForTheLoop) {
    start(false);
    send("\x1b[A\x1b[A");
    ASSERT_TRUE(entry_becomes(kKeyUp, 1));  // the first tap waits to be seen; nobody looks
    auto before = Clock::now();
    stop_key_reader();
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - before).count(), 1000);
}

}  // namespace
}  // namespace qvn
