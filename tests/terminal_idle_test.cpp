// Idle cost: with the keyboard installed on a real pseudo-terminal, a
// polling loop that waits for a change of the key table (as the main loop
// does) uses no measurable CPU, neither with no key held nor while it waits
// for the release of a held key. Measured as the CPU time of all the
// child's threads (/proc/<pid>/task/*/schedstat) over one second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/key_state.h"
#include "console/painter.h"
#include "console/screen.h"
#include "host/terminal.h"
#include "support/pty_child.h"

namespace qvn {
namespace {

using test::PtyChild;
using test::PtyChildOptions;

constexpr int kKeys[] = {kKeyUp,    kKeyDown,  kKeyPageUp,      kKeyPageDown,     kKeyHome,  kKeyEnd,
                         kKeyLeft,  kKeyRight, kKeyMinus,       kKeyKeypadMinus,  kKeyEquals, kKeyKeypadPlus,
                         kKeyLeftBracket,      kKeyRightBracket, kKeyEnter,        kKeyEscape};

// The main loop's way of polling: test every key; act on a held one and
// wait for its release; when nothing is held, wait for the next change.
[[noreturn]] void polling_loop() {
    install_keyboard();
    screen = TextScreen{};
    paint_frame();
    for (;;) {
        uint32_t seen = keyState.changes.load();
        bool any = false;
        for (int key : kKeys) {
            if (!key_held(key)) continue;
            any = true;
            char marker[16];
            int n = std::snprintf(marker, sizeof marker, "<key %d>", key);
            if (write(1, marker, static_cast<size_t>(n)) < 0) _exit(3);
            for (;;) {
                uint32_t changes = keyState.changes.load();
                if (!key_held(key)) break;
                wait_for_key_change(changes);
            }
        }
        if (!any) wait_for_key_change(seen);
    }
}

long long cpu_over_one_second(PtyChild& child) {
    long long before = test::process_cpu_nanoseconds(child.pid());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) child.pump(50);
    long long after = test::process_cpu_nanoseconds(child.pid());
    EXPECT_GE(before, 0);
    return after - before;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Form {
    const char* name;
    bool kitty;
};

class IdleTest : public ::testing::TestWithParam<Form> {};

TEST_P(IdleTest, WaitingLoopUsesNoMeasurableCpu) {
    PtyChildOptions options;
    options.answerKitty = GetParam().kitty;
    PtyChild child(options);
    ASSERT_TRUE(child.start(polling_loop));
    ASSERT_TRUE(child.wait_until([&] { return child.view().alternate_screen() && child.view().text(1, 1, 1) == "╔"; }));
    child.pump(100);

    long long idle = cpu_over_one_second(child);
    std::printf("[ figure ] %s, no key held: %.3f ms of CPU in 1 s\n", GetParam().name, idle / 1e6);
    EXPECT_LT(idle, 20'000'000) << "the loop spins while idle";

    if (GetParam().kitty) {
        // A key held: the loop waits for its release, again without spinning.
        child.send("\x1b[1;1:1B");
        ASSERT_TRUE(child.wait_until([&] { return contains(child.output(), "<key 80>"); }));
        long long held = cpu_over_one_second(child);
        std::printf("[ figure ] %s, Down held: %.3f ms of CPU in 1 s\n", GetParam().name, held / 1e6);
        EXPECT_LT(held, 20'000'000) << "the wait for a release spins";
        child.send("\x1b[1;1:3B");
    }

    // Still alive and reading keys.
    child.send(GetParam().kitty ? "\x1b[1;1:1C" : "\x1b[C");
    EXPECT_TRUE(child.wait_until([&] { return contains(child.output(), "<key 77>"); }));
    if (GetParam().kitty) child.send("\x1b[1;1:3C");
    kill(child.pid(), SIGTERM);
    int status = child.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Forms, IdleTest, ::testing::Values(Form{"Legacy", false}, Form{"Kitty", true}),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });

}  // namespace
}  // namespace qvn
