// The real main loop, with the real navigation and edits on saves in a
// temporary folder, against the model of the rule the keys follow
// (support/key_model): whatever events come, in whatever bursts, the loop
// does what the plain loop (the keys tested in their order, a held one
// acted on, its release waited for) does when each event comes only after
// it has finished with the one before. The events go into the key queue all
// at once, as a burst read from a terminal or the console does, and the
// loop runs on the test's own thread until they are used up; what the
// model says the loop acts on is done again with the editor's own
// operations on the same saves, and the two must leave the same screen,
// cursors and save bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/navigation.h"
#include "editor/startup.h"
#include "editor/transitions.h"
#include "host/terminal.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "support/common/action_replay.h"
#include "support/common/key_model.h"
#include "support/common/temp_install.h"

namespace qvn {
namespace {

using test::EditorSnapshot;
using test::KeyMove;
using test::KeyStroke;
using test::named;
using test::recruit;
using test::squad;
using test::TempInstall;

constexpr uint8_t kShift = 0x2A;
constexpr int kSeeds = 2000;

// The keyboard of a run: the queued bytes, handed to the loop's wait as
// room allows; once they are used up the keyboard is gone, every key up,
// and the run ends.
struct ScriptedKeyboard {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    int endings = 0;
};

ScriptedKeyboard keyboard;

void fill_from_script(KeyQueue& queue) {
    while (keyboard.next < keyboard.bytes.size() && push_key_byte(queue, keyboard.bytes[keyboard.next])) {
        ++keyboard.next;
    }
    if (!key_queue_empty(queue)) return;
    // Used up: every strokes list lets go of every key at its end, so the
    // loop is idle here, and ends at the request.
    ++keyboard.endings;
    for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
    editor.quitRequested = true;
}

class MainLoopModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder_ = std::filesystem::current_path();
        // Sorted, alpha.sav's characters are Ice (hf05), Kess and Robin (hm01).
        install_.add_save("alpha.sav", squad({recruit("hm", "01", {{-1493, 2147483600}}), named("Kess"),
                                              recruit("hf", "05", {{-1493, 45}, {-1489, 100}})}));
        install_.add_save("beta.sav", squad({named("Billy", {{-1493, 7}}), recruit("tr", "02")}));
        for (const std::string& name : saveNames_) originals_.push_back(install_.save_bytes(name));
        current_ = originals_;
        std::filesystem::current_path(install_.root());
    }

    void TearDown() override {
        set_key_source(host_wait_for_keys);
        close_open_save();
        std::filesystem::current_path(startFolder_);
    }

    // The saves as they were, the editor started and on the Skills list of
    // Ice in alpha.sav (45 in Small Guns, 100 in Big Guns).
    void start_on_the_field_list() {
        close_open_save();
        for (size_t i = 0; i < saveNames_.size(); ++i) {
            if (current_[i] != originals_[i]) write_file(install_.save_path(saveNames_[i]), originals_[i]);
            current_[i] = originals_[i];
        }
        for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
        ASSERT_TRUE(prepare_editor());
        descend();
        descend();
        move_down(*editor.current, editor.entryCount, editor.visibleRows);
        descend();
        ASSERT_EQ(editor.mode, FieldList);
    }

    // Bursts one after the other from the field list, each queued at once,
    // as the main loop does them (`byModel` false) or as the model says
    // they are done, with the editor's own operations: what each leaves,
    // up to one that ends the run (Escape on the save list).
    struct AfterBurst {
        EditorSnapshot snapshot;
        bool ended;
        bool operator==(const AfterBurst& other) const = default;
    };
    std::vector<AfterBurst> run(const std::vector<std::vector<uint8_t>>& bursts, bool byModel) {
        start_on_the_field_list();
        std::vector<AfterBurst> after;
        for (const std::vector<uint8_t>& queued : bursts) {
            bool ended;
            if (byModel) {
                test::replay_actions(test::model_actions(queued));
                ended = editor.quitRequested;
            } else {
                keyboard = ScriptedKeyboard{queued};
                set_key_source(fill_from_script);
                run_main_loop();
                set_key_source(host_wait_for_keys);
                EXPECT_LE(keyboard.endings, 1) << "the loop still waited for a key after all were let go";
                ended = keyboard.endings == 0;  // it ended before the keys were used up
                editor.quitRequested = false;
            }
            // The saves are read at the end of the run only: a value the
            // two disagree on stays in the file.
            bool last = ended || after.size() + 1 == bursts.size();
            after.push_back({taken(test::snapshot(install_, last ? saveNames_ : std::vector<std::string>{})), ended});
            if (ended) break;
        }
        return after;
    }

    // The loop and the model agree after every burst; false (with where
    // they part) where not. `used`: how many bursts were done, up to the one
    // that ended the run.
    ::testing::AssertionResult agree(const std::vector<std::vector<uint8_t>>& bursts, size_t* used = nullptr) {
        std::vector<AfterBurst> want = run(bursts, true);
        std::vector<AfterBurst> got = run(bursts, false);
        if (used != nullptr) *used = want.size();
        for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
            if (got[i] == want[i]) continue;
            auto failure = ::testing::AssertionFailure();
            failure << "after burst " << i << ":\nthe model: " << test::describe(want[i].snapshot)
                    << (want[i].ended ? ", ended" : "") << "\nthe loop:  " << test::describe(got[i].snapshot)
                    << (got[i].ended ? ", ended" : "");
            for (size_t s = 0; s < want[i].snapshot.saves.size(); ++s) {
                const std::string& w = want[i].snapshot.saves[s];
                const std::string& g = got[i].snapshot.saves[s];
                if (w == g) continue;
                size_t at = 0;
                while (at < w.size() && at < g.size() && w[at] == g[at]) ++at;
                failure << "\n" << saveNames_[s] << " differs from byte " << at;
            }
            return failure;
        }
        if (want.size() != got.size()) return ::testing::AssertionFailure() << "the run ended after another burst";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult agree(const std::vector<KeyStroke>& strokes) {
        auto result = agree(std::vector<std::vector<uint8_t>>{test::queued_bytes_of(strokes)});
        if (!result) result << "\nstrokes: " << test::describe(strokes);
        return result;
    }

    // What a run left in the saves: only those it changed are written back.
    EditorSnapshot taken(EditorSnapshot s) {
        if (!s.saves.empty()) current_ = s.saves;
        return s;
    }

    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    TempInstall install_;
    std::vector<std::string> saveNames_ = {"alpha.sav", "beta.sav"};
    std::vector<std::string> originals_;
    std::vector<std::string> current_;
    std::filesystem::path startFolder_;
};

KeyStroke press(uint8_t code) { return {KeyMove::Press, code}; }
KeyStroke release(uint8_t code) { return {KeyMove::Release, code}; }
KeyStroke repeat(uint8_t code) { return {KeyMove::Repeat, code}; }
KeyStroke focus_out() { return {KeyMove::FocusOut, 0}; }
KeyStroke stop() { return {KeyMove::Stop, 0}; }

std::vector<KeyStroke> times(int n, const std::vector<KeyStroke>& part) {
    std::vector<KeyStroke> all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The cases the rule was first written for, each in one burst. The value
// the model gives is checked too, so that a model and a loop that agreed
// on doing nothing would not pass.
struct NamedCase {
    const char* name;
    std::vector<KeyStroke> strokes;
    uint32_t smallGuns;  // Ice's Small Guns (45 before) after them
};

const NamedCase kNamedCases[] = {
    {"ten Right taps", times(10, {press(kKeyRight), release(kKeyRight)}), 55},
    {"Right held with repeats acts once",
     {press(kKeyRight), repeat(kKeyRight), repeat(kKeyRight), release(kKeyRight)},
     46},
    {"equals and keypad plus alternating each act",
     times(3, {press(kKeyEquals), release(kKeyEquals), press(kKeyKeypadPlus), release(kKeyKeypadPlus)}), 645},
    {"equals and keypad plus held together act once",
     {press(kKeyEquals), press(kKeyKeypadPlus), release(kKeyEquals), release(kKeyKeypadPlus)},
     145},
    {"minus and keypad minus held together act once",
     {press(kKeyKeypadMinus), press(kKeyMinus), release(kKeyKeypadMinus), release(kKeyMinus), press(kKeyRight),
      release(kKeyRight)},
     1},
    {"equals rolled over into Right: both act",
     times(3, {press(kKeyEquals), press(kKeyRight), release(kKeyEquals), release(kKeyRight)}), 348},
    {"Shift between equals and keypad plus changes nothing",
     {press(kKeyEquals), release(kKeyEquals), press(kShift), release(kShift), press(kKeyKeypadPlus),
      release(kKeyKeypadPlus)},
     245},
    // While the loop waits for Right's release, Left is pressed and
    // released: not seen, as on the PC.
    {"a tap while another key is held is not seen",
     {press(kKeyRight), press(kKeyLeft), release(kKeyLeft), release(kKeyRight)},
     46},
    {"a stop while Right is held releases it; its repeat after presses it again",
     {press(kKeyRight), stop(), repeat(kKeyRight), release(kKeyRight)},
     47},
    {"a focus-out while Right is held releases it; the next tap acts",
     {press(kKeyRight), focus_out(), release(kKeyRight), press(kKeyRight), release(kKeyRight)},
     47},
    {"a key held since before the start acts at its first repeat",
     {repeat(kKeyRight), repeat(kKeyRight), release(kKeyRight)},
     46},
};

TEST_F(MainLoopModelTest, TheCasesTheRuleWasWrittenFor) {
    for (const NamedCase& c : kNamedCases) {
        EXPECT_TRUE(agree(c.strokes)) << c.name;
        int32_t position = characters.anchors[0] - 1493;
        EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), c.smallGuns) << c.name;
    }
}

// Seeded random strokes of every key the loop tests, Shift, repeats,
// overlaps, the pairs, focus-outs and stops, each list in one burst; a run
// takes fifty bursts one after the other, each from where the one before
// left the editor, so that the whole stack of screens is reached.
TEST_F(MainLoopModelTest, RandomBurstsActAsTheModelSays) {
    test::StrokeChoice choice;
    choice.codes = {kKeyUp,     kKeyDown,       kKeyPageUp, kKeyPageDown,    kKeyHome,         kKeyEnd,
                    kKeyLeft,   kKeyRight,      kKeyRight,  kKeyLeft,        kKeyMinus,        kKeyKeypadMinus,
                    kKeyEquals, kKeyKeypadPlus, kKeyEquals, kKeyLeftBracket, kKeyRightBracket, kKeyEnter,
                    kKeyEscape, kShift,         kShift};
    choice.focusOut = true;
    choice.stop = true;
    constexpr uint32_t kBurstsARun = 50;
    int acted = 0;
    int runs = 0;
    uint32_t seed = 1;
    while (seed <= kSeeds) {
        // A run from the field list; one that ends (Escape on the save list)
        // before its last burst is followed by one from the next burst.
        std::vector<std::vector<uint8_t>> bursts;
        std::string strokes;
        for (uint32_t s = seed; s < seed + kBurstsARun && s <= kSeeds; ++s) {
            std::vector<KeyStroke> list = test::random_strokes(s, 25, choice);
            bursts.push_back(test::queued_bytes_of(list));
            strokes += "\nseed " + std::to_string(s) + ": " + test::describe(list);
        }
        size_t used = 0;
        ASSERT_TRUE(agree(bursts, &used)) << "a run from seed " << seed << strokes;
        for (size_t i = 0; i < used; ++i) acted += static_cast<int>(test::model_actions(bursts[i]).size());
        seed += static_cast<uint32_t>(used);
        ++runs;
    }
    // The lists make the loop act, a good many times each, and most runs
    // go on for many bursts.
    EXPECT_GT(acted, kSeeds * 5);
    EXPECT_LT(runs, kSeeds / 5);
}

}  // namespace
}  // namespace qvn
