// Faults while the real editor runs in a pseudo-terminal: SIGTERM, SIGHUP
// and SIGQUIT on each of the four screens, the terminal closed (its master
// side closed), the same while the terminal has stopped reading, kill -9
// right after a burst of edits, and a thousand edits in a row. The process
// ends within a second, by the signal it was sent;
// the terminal, where it still exists, is as it was; and the save holds
// every accepted edit and no other change.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"
#include "support/posix/process_info.h"
#include "support/posix/save_snapshot.h"
#include "support/posix/strength_squad.h"

namespace qvn::test {
namespace {

// Under a sanitizer the editor's resident memory grows with the sanitizer's
// own records of what it watched, so only the heap is held to no growth
// there (and AddressSanitizer's leak check at the normal end adds its own).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kSaveName = kSquadSaveName;

using Squad = StrengthSquad;

enum class Screen { SaveList, CharacterList, CategoryMenu, FieldList };

void PrintTo(Screen s, std::ostream* os) {
    static const char* const kNames[] = {"SaveList", "CharacterList", "CategoryMenu", "FieldList"};
    *os << kNames[static_cast<int>(s)];
}

// Opens Kess's statistics, raises "ST" by one (an accepted edit), and
// climbs back to `screen`.
void edit_then_go_to(EditorSession& editor, Squad& squad, Screen screen) {
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.wait_for_entry(1, "Kess")) << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    ASSERT_EQ(editor.field_value(1), std::to_string(kFirstStrength)) << editor.term().dump();
    editor.tap(Key::Right);
    ASSERT_EQ(editor.field_value(1), std::to_string(kFirstStrength + 1)) << editor.term().dump();
    put_value(squad.expected, kSaveName, squad.strength_position(), kFirstStrength + 1);
    int climbs = screen == Screen::FieldList       ? 0
                 : screen == Screen::CategoryMenu  ? 1
                 : screen == Screen::CharacterList ? 2
                                                   : 3;
    editor.tap(Key::Escape, climbs);
    if (screen != Screen::FieldList) {
        const char* first = screen == Screen::SaveList        ? kSaveName
                            : screen == Screen::CharacterList ? "Kess"
                                                              : "Statistics";
        ASSERT_TRUE(editor.wait_for_entry(1, first)) << editor.term().dump();
    }
    EXPECT_EQ(editor.holds_open(squad.install.save_path(kSaveName)), screen != Screen::SaveList);
}

// A fault: a signal sent to the editor, or 0 for the terminal going away.
using FaultCase = std::tuple<Named<int>, Screen, InputForm>;

std::string fault_name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        default: return "TerminalClosed";
    }
}

Named<int> fault_param(int signal) { return {fault_name(signal), signal}; }

class FaultsTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultsTest, EndsWithinASecondWithTheTerminalRestoredAndEveryEditKept) {
    auto [signal, screen, form] = GetParam();
    Squad squad;
    EditorSession editor(squad.install, form);
    ASSERT_TRUE(editor.start());
    edit_then_go_to(editor, squad, screen);
    if (HasFatalFailure()) return;

    auto sent = std::chrono::steady_clock::now();
    if (signal != 0) {
        editor.term().send_signal(signal);
    } else {
        editor.term().close_master();
    }
    std::optional<int> status = editor.term().wait_exit(1000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(status.has_value()) << "still running 1 s after " << fault_name(signal);
    EXPECT_LE(took.count(), 1000);
    if (signal != 0) {
        EXPECT_EQ(editor.term().exit_signal(), signal) << "status " << *status;
        EXPECT_FALSE(editor.term().alternate_screen());
        EXPECT_TRUE(editor.term().cursor_visible());
        EXPECT_EQ(editor.term().kitty_flags_depth(), 0);
        EXPECT_FALSE(editor.term().win32_input_mode());
        EXPECT_TRUE(editor.term().termios_restored());
    }
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, FaultsTest,
                         ::testing::Combine(::testing::Values(fault_param(SIGTERM), fault_param(SIGHUP),
                                                              fault_param(SIGQUIT), fault_param(0)),
                                            ::testing::Values(Screen::SaveList, Screen::CharacterList,
                                                              Screen::CategoryMenu, Screen::FieldList),
                                            ::testing::Values(InputForm::Legacy, InputForm::Kitty)),
                         test::ParamName());

// ---- Bursts ---------------------------------------------------------------

// The bytes of `count` presses of Right arriving at once from a legacy
// terminal: each is a tap, and no tap may be lost or doubled. (With true
// press and release events a press released before the editor looked is
// not seen, as on the PC, so a burst of them has no exact count.)
std::string burst_of_rights(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += legacy_key_press(Key::Right);
    return all;
}

// Opens Kess's statistics and leaves the highlight on "ST".
void open_strength(EditorSession& editor) {
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
}

uint32_t shown_value(const EditorSession& editor) {
    std::string text = editor.field_value(1);
    return text.empty() || text.find_first_not_of("0123456789") != std::string::npos
               ? 0u
               : static_cast<uint32_t>(std::stoul(text));
}

// The editor in a legacy terminal on Kess's statistics, "ST" highlighted.
class FaultsBurstTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(editor.start());
        open_strength(editor);
    }

    Squad squad;
    EditorSession editor{squad.install, InputForm::Legacy};
};

// kill -9 once the burst has been shown: all of it is in the file.
TEST_F(FaultsBurstTest, KillNineAfterABurstKeepsEveryEdit) {
    ASSERT_EQ(shown_value(editor), kFirstStrength) << editor.term().dump();
    editor.term().send(burst_of_rights(50));
    ASSERT_TRUE(editor.term().wait_until([&] { return shown_value(editor) == kFirstStrength + 50; }, 10000))
        << editor.term().dump();
    editor.term().send_signal(SIGKILL);
    ASSERT_TRUE(editor.term().wait_exit(1000).has_value());
    put_value(squad.expected, kSaveName, squad.strength_position(), kFirstStrength + 50);
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// kill -9 in the middle of a burst: every value the editor has shown is
// in the file (an edit is written before it is shown), and the file holds
// no more than the burst asked for.
TEST_F(FaultsBurstTest, KillNineDuringABurstKeepsEveryShownEdit) {
    ASSERT_EQ(shown_value(editor), kFirstStrength);
    editor.term().send(burst_of_rights(200));
    editor.term().wait_until([&] { return shown_value(editor) >= kFirstStrength + 20; }, 10000);
    editor.term().send_signal(SIGKILL);
    ASSERT_TRUE(editor.term().wait_exit(1000).has_value());
    uint32_t shown = shown_value(editor);
    uint32_t onDisk = squad.strength_on_disk();
    EXPECT_GE(shown, kFirstStrength + 20) << editor.term().dump();
    EXPECT_GE(onDisk, shown);
    EXPECT_LE(onDisk, kFirstStrength + 200);
    put_value(squad.expected, kSaveName, squad.strength_position(), onDisk);
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// A thousand Right presses in a row: the file ends exactly 1000 higher,
// and the editor's memory does not grow while it works through them (the
// first hundred edits warm it up).
TEST_F(FaultsBurstTest, ThousandEditsInARowGiveTheExactValueWithoutGrowingMemory) {
    editor.term().send(burst_of_rights(100));
    ASSERT_TRUE(editor.term().wait_until([&] { return shown_value(editor) == kFirstStrength + 100; }, 20000))
        << editor.term().dump();
    ASSERT_TRUE(editor.term().wait_idle());
    ProcessMemory warm = process_memory(editor.term().pid());
    ASSERT_GT(warm.dataKiB, 0);

    editor.term().send(burst_of_rights(1000));
    ASSERT_TRUE(editor.term().wait_until([&] { return shown_value(editor) == kFirstStrength + 1100; }, 60000))
        << editor.term().dump();
    ASSERT_TRUE(editor.term().wait_idle());
    ProcessMemory after = process_memory(editor.term().pid());
    EXPECT_EQ(after.dataKiB, warm.dataKiB) << "heap and private mappings grew";
    if (!kSanitized) {
        EXPECT_LE(after.residentKiB - warm.residentKiB, 64)
            << "resident memory grew from " << warm.residentKiB << " KiB";
    }
    EXPECT_EQ(squad.strength_on_disk(), kFirstStrength + 1100);

    editor.tap(Key::Escape, 4);
    ASSERT_TRUE(editor.ended_cleanly());
    put_value(squad.expected, kSaveName, squad.strength_position(), kFirstStrength + 1100);
    EXPECT_TRUE(same_files(squad.expected, snapshot_folder(squad.install.save_folder())));
}

// ---- A terminal that stops reading ---------------------------------------

// The process has ended (it is a zombie, not yet reaped), seen from /proc
// without reading any of its output.
bool ended_unread(pid_t pid) {
    char state = process_state(pid);
    return state == 0 || state == 'Z';
}

// The terminal stops reading what the editor writes (a stalled connection,
// a frozen window) while edits of the first perk keep coming, and resizes
// (SIGWINCH) make the editor draw the whole screen again and again, so it
// soon blocks writing the screen. A signal, or the terminal then going
// away, still ends it within a second, and every edit it made is in the
// file.
class FaultsStalledTerminalTest : public ::testing::TestWithParam<Named<int>> {};

TEST_P(FaultsStalledTerminalTest, EndsWithinASecondWhileBlockedWriting) {
    int signal = GetParam();
    TempInstall install;
    savegen::Generated save = savegen::generate(squad({named("Kess", {{-1365, 0}})}));
    install.add_save_bytes(kSaveName, text_of(save.bytes));
    FolderSnapshot expected = snapshot_folder(install.save_folder());
    int64_t awareness = save.anchors[0] - 1365;
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    editor.tap(Key::Down, 2);
    editor.tap(Key::Enter);  // Perks
    ASSERT_EQ(editor.field_name(1), "Awareness") << editor.term().dump();

    // Keys and resizes are fed until the edits stop reaching the file while
    // more are waiting: the editor is blocked writing its screen.
    const std::string round = legacy_key_press(Key::Right);
    std::string pending;
    uint32_t rounds = 0;
    uint32_t before = 0;
    auto changed = std::chrono::steady_clock::now();
    auto feeding = changed;
    while (rounds < before + 10 || std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(300)) {
        ASSERT_LT(std::chrono::steady_clock::now() - feeding, std::chrono::seconds(20)) << "the editor never blocked";
        while (pending.size() < 4 * round.size()) {
            pending += round;
            ++rounds;
        }
        pending.erase(0, editor.term().send_unread(pending));
        editor.term().send_signal(SIGWINCH);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        uint32_t now = value_at(install.save_bytes(kSaveName), awareness);
        if (now != before) {
            before = now;
            changed = std::chrono::steady_clock::now();
        }
    }
    ASSERT_FALSE(ended_unread(editor.term().pid()));
    ASSERT_GT(before, 0u);

    auto sent = std::chrono::steady_clock::now();
    if (signal != 0) {
        editor.term().send_signal(signal);
    } else {
        editor.term().close_master();
    }
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(1000)) {
        ended = ended_unread(editor.term().pid());
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "still running 1 s after " << fault_name(signal);
    if (!ended) editor.term().send_signal(SIGKILL);
    ASSERT_TRUE(editor.term().wait_exit(2000).has_value());
    uint32_t onDisk = value_at(install.save_bytes(kSaveName), awareness);
    EXPECT_GE(onDisk, before);
    EXPECT_GT(onDisk, 0u);
    put_value(expected, kSaveName, awareness, onDisk);
    EXPECT_TRUE(same_files(expected, snapshot_folder(install.save_folder())));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsStalledTerminalTest,
                         ::testing::Values(fault_param(SIGTERM), fault_param(SIGHUP), fault_param(0)),
                         test::ParamName());

}  // namespace
}  // namespace qvn::test
