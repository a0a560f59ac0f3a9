// The real editor in the pseudo-terminal, sent seeded random keystrokes in
// bursts of one write each, as a kitty terminal and as win32-input-mode
// send them: presses, repeats, releases, overlaps, the pairs, focus-outs
// (and Shift, in win32 form). After each burst the save must hold what the
// model of the key rule (support/key_model) says: its actions done with the
// editor's own operations, in this process, on a copy of the same save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/key_state.h"
#include "editor/editor_state.h"
#include "editor/navigation.h"
#include "editor/startup.h"
#include "editor/transitions.h"
#include "savedata/stored_value.h"
#include "support/common/action_replay.h"
#include "support/common/key_model.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

constexpr uint8_t kShift = 0x2A;
constexpr int kBursts = 12;

enum class Form { Kitty, Win32 };

void add_squad(const TempInstall& install) {
    install.add_save("one.sav", squad({named("Kess", {{-1493, 45}, {-1489, 2147483600}, {-1485, 3}})}));
}

// The copy of the save, with the model's actions done on it in this
// process, from the same field list the editor shows.
class ReplayedSave {
public:
    ReplayedSave() : before_(std::filesystem::current_path()) {
        add_squad(install_);
        std::filesystem::current_path(install_.root());
        for (auto& key : keyState.keys) key.store(0);
        started_ = prepare_editor();
        descend();
        descend();
        move_down(*editor.current, editor.entryCount, editor.visibleRows);
        descend();
    }
    ~ReplayedSave() {
        close_open_save();
        std::filesystem::current_path(before_);
    }
    bool on_the_field_list() const { return started_ && editor.mode == FieldList; }
    std::string after(const std::vector<KeyStroke>& strokes) {
        replay_actions(model_actions(queued_bytes_of(strokes)));
        return install_.save_bytes("one.sav");
    }

private:
    std::filesystem::path before_;
    TempInstall install_;
    bool started_ = false;
};

void expect_bursts_act_as_the_model_says(Form form, uint32_t firstSeed) {
    const char* name = form == Form::Kitty ? "kitty" : "win32-input-mode";
    SCOPED_TRACE(name);
    TempInstall install;
    add_squad(install);
    EditorSession editor(install, form == Form::Kitty ? InputForm::Kitty : InputForm::Legacy);
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    editor.open_field_list(0, 0, 1);
    ASSERT_EQ(editor.field_name(1), "Small Guns");
    ReplayedSave replay;
    ASSERT_TRUE(replay.on_the_field_list());

    // Every key of the field list but Escape, which would leave it.
    StrokeChoice choice;
    choice.codes = {kKeyUp,         kKeyDown,        kKeyPageUp,       kKeyPageDown, kKeyHome,        kKeyEnd,
                    kKeyLeft,       kKeyRight,       kKeyRight,        kKeyMinus,    kKeyKeypadMinus, kKeyEquals,
                    kKeyKeypadPlus, kKeyLeftBracket, kKeyRightBracket, kKeyEnter};
    if (form == Form::Win32) choice.codes.push_back(kShift);
    choice.focusOut = true;
    for (uint32_t seed = firstSeed; seed < firstSeed + kBursts; ++seed) {
        std::vector<KeyStroke> strokes = random_strokes(seed, 40, choice);
        editor.term().send(form == Form::Kitty ? kitty_bytes_of(strokes) : win32_bytes_of(strokes));
        ASSERT_TRUE(editor.term().wait_idle());
        std::string expected = replay.after(strokes);
        ASSERT_TRUE(install.save_bytes("one.sav") == expected) << "seed " << seed << ": " << describe(strokes) << "\n"
                                                               << editor.term().dump();
    }
    editor.tap(Key::Escape, 4);
    EXPECT_TRUE(editor.ended_cleanly());
}

TEST(KeyBurstsTest, KittyBurstsActAsTheModelSays) { expect_bursts_act_as_the_model_says(Form::Kitty, 1); }

TEST(KeyBurstsTest, Win32BurstsActAsTheModelSays) { expect_bursts_act_as_the_model_says(Form::Win32, 1001); }

}  // namespace
}  // namespace qvn::test
