// Idle cost of the real editor in a pseudo-terminal: on the save list,
// waiting for a key, its main loop uses no measurable CPU; nor while a key
// is held (a kitty press without its release: the loop waits for the
// release), nor while the held key's repeat events arrive 30 times a
// second, as kitty sends them. Measured as the CPU time of all the
// editor's threads (from /proc) over one second; after each stretch it
// still acts on keys.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

constexpr double kStretchSeconds = 1.0;
// 2% of one CPU over the stretch; a loop that spins, or polls every few
// milliseconds, uses far more.
constexpr double kMostCpuSeconds = 0.020;
constexpr double kRepeatsPerSecond = 30;

::testing::AssertionResult costs_nothing(const CpuUse& use, const char* what, InputForm form) {
    std::printf("[ figure ] %s, %s: %.3f ms of CPU in %.2f s\n", input_form_name(form), what, use.cpuSeconds * 1e3,
                use.wallSeconds);
    if (use.cpuSeconds < 0) return ::testing::AssertionFailure() << what << ": cannot read the editor's CPU time";
    if (use.cpuSeconds >= kMostCpuSeconds) {
        return ::testing::AssertionFailure() << what << ": " << use.cpuSeconds * 1e3 << " ms of CPU, the loop spins";
    }
    return ::testing::AssertionSuccess();
}

class IdleTest : public ::testing::TestWithParam<InputForm> {};

TEST_P(IdleTest, WaitingForAKeyUsesNoMeasurableCpu) {
    TempInstall install;
    add_three_saves(install);
    EditorSession editor(install, GetParam());
    ASSERT_TRUE(editor.start());
    EXPECT_TRUE(costs_nothing(editor.term().cpu_use_over(kStretchSeconds), "no key held", GetParam()));
    editor.tap(Key::Down);
    EXPECT_EQ(editor.highlighted_row(), 2) << "no longer acts on keys";
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

INSTANTIATE_TEST_SUITE_P(Forms, IdleTest, ::testing::Values(InputForm::Legacy, InputForm::Kitty), test::ParamName());

using IdleHeldKeyTest = SaveListOfThreeTest;

TEST_F(IdleHeldKeyTest, HeldKeyAndItsRepeatsUseNoMeasurableCpu) {
    EditorSession& editor = editor_;
    PtyTerminal& term = editor.term();
    ASSERT_TRUE(term.reports_release(Key::Down));
    term.press(Key::Down);
    ASSERT_TRUE(term.wait_idle());
    ASSERT_EQ(editor.highlighted_row(), 2);

    EXPECT_TRUE(costs_nothing(term.cpu_use_over(kStretchSeconds), "Down held", InputForm::Kitty));
    EXPECT_TRUE(costs_nothing(term.cpu_use_over(kStretchSeconds, kitty_key_repeat(Key::Down), kRepeatsPerSecond),
                              "Down held, repeating", InputForm::Kitty));
    EXPECT_EQ(editor.highlighted_row(), 2) << "the repeats moved the highlight: a held key acts once";

    term.release(Key::Down);
    ASSERT_TRUE(term.wait_idle());
    editor.tap(Key::Down);
    EXPECT_EQ(editor.highlighted_row(), 3) << "no longer acts on keys";
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
}

}  // namespace
}  // namespace qvn::test
