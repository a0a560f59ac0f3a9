// The main loop in-process: it runs on its own thread as in the program,
// the test queues key events for it (support/loop_driver) and, each time
// the loop waits for the next with the queue empty, reads the editor state,
// the cell buffer and the save's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/key_state.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "editor/startup.h"
#include "editor/transitions.h"
#include "host/files.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "support/common/loop_driver.h"
#include "support/common/screen_cells.h"
#include "support/common/temp_install.h"

namespace qvn {
namespace {

using test::LoopDriver;
using test::named;
using test::recruit;
using test::squad;
using test::TempInstall;

constexpr int32_t kSmallGuns = -1493;
constexpr int32_t kBigGuns = -1489;

std::string screen_bytes() { return std::string(reinterpret_cast<const char*>(screen.cells), sizeof screen.cells); }

// Two saves with characters in unsorted order, and one more save.
void add_two_squads(const TempInstall& install) {
    install.add_save("beta.sav", squad({recruit("tr", "02"), named("Billy", {{kSmallGuns, 7}})}));
    install.add_save("alpha.sav", squad({recruit("hm", "01", {{kSmallGuns, 45}, {kBigGuns, 100}}), named("Kess"),
                                         recruit("hf", "05")}));
    install.add_save("gamma.sav", squad({recruit("go", "01")}));
}

// The main loop on its thread, started by start() in an installation of
// the test's own (install_); after the test, the loop is stopped, the save
// closed and the folder the test ran in the current one again.
class MainLoopFixture : public ::testing::Test {
protected:
    void SetUp() override { startFolder_ = std::filesystem::current_path(); }

    void TearDown() override {
        loop_.stop();
        close_open_save();
        std::filesystem::current_path(startFolder_);
    }

    // Start-up in the installation's folder, then the main loop on its thread.
    void start() {
        std::filesystem::current_path(install_.root());
        ASSERT_TRUE(prepare_editor());
        loop_.start();
    }

    void press(int code) { loop_.press(code); }
    void release(int code) { loop_.release(code); }
    void tap(int code) { loop_.tap(code); }

    // Opens save `save`, character `character`, category `category` and
    // stops on the field list's first field.
    void open_field_list(int save, int character, int category) {
        for (int i = 0; i < save; ++i) tap(kKeyDown);
        tap(kKeyEnter);
        ASSERT_EQ(editor.mode, CharacterList);
        for (int i = 0; i < character; ++i) tap(kKeyDown);
        tap(kKeyEnter);
        ASSERT_EQ(editor.mode, CategoryMenu);
        for (int i = 0; i < category; ++i) tap(kKeyDown);
        tap(kKeyEnter);
        ASSERT_EQ(editor.mode, FieldList);
    }

    TempInstall install_;
    LoopDriver loop_;
    std::filesystem::path startFolder_;
};

// Started on the two squads' saves (add_two_squads), on the save list.
class MainLoopTest : public MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        add_two_squads(install_);
        start();
    }
};

// Started on an installation without saves.
class MainLoopEmptyListTest : public MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        start();
    }
};

TEST_F(MainLoopTest, StartUpPaintsTheSortedSaveListWithTheFirstHighlighted) {
    EXPECT_EQ(editor.mode, SaveList);
    EXPECT_EQ(editor.entryCount, 3);
    EXPECT_EQ(editor.visibleRows, 3);
    EXPECT_EQ(row_text(2, 2, 9), "alpha.sav");
    EXPECT_EQ(row_text(2, 3, 8), "beta.sav");
    EXPECT_EQ(row_text(2, 4, 9), "gamma.sav");
    EXPECT_TRUE(attributes_are(2, 2, 9, kAttrHighlight));
    EXPECT_TRUE(attributes_are(2, 3, 8, kAttrText));
    EXPECT_EQ(screen.cursorShape, CursorShape::Hidden);
}

TEST_F(MainLoopTest, HoldingDownMovesOnce) {
    press(kKeyDown);
    EXPECT_EQ(editor.saveListCursor.row, 2);
    // The keyboard's repeats: the loop tests the key after each, and waits on.
    loop_.play({kKeyDown, kKeyDown, kKeyDown});
    EXPECT_EQ(editor.saveListCursor.row, 2);
    EXPECT_TRUE(attributes_are(2, 3, 8, kAttrHighlight));
    release(kKeyDown);
    tap(kKeyDown);
    EXPECT_EQ(editor.saveListCursor.row, 3);
}

TEST_F(MainLoopTest, UpOnTheFirstEntryDrawsNothing) {
    std::string before = screen_bytes();
    tap(kKeyUp);
    tap(kKeyPageUp);
    tap(kKeyHome);
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_EQ(editor.saveListCursor.top, 0);
    EXPECT_EQ(editor.saveListCursor.row, 1);
}

// Down and Enter held together: the highlight moves, and as Enter is still
// held when Down is released, the newly highlighted save opens in the same pass.
TEST_F(MainLoopTest, DownAndEnterTogetherOpenTheNextSave) {
    // Enter goes down while the loop waits for Down's release.
    loop_.play({kKeyDown, kKeyEnter});
    EXPECT_EQ(editor.mode, SaveList);
    EXPECT_EQ(editor.saveListCursor.row, 2);
    release(kKeyDown);
    EXPECT_EQ(editor.mode, CharacterList);
    ASSERT_EQ(characters.count, 2);
    EXPECT_STREQ(characters.names[0], "Billy");
    EXPECT_STREQ(characters.names[1], "Sharon");
    EXPECT_EQ(row_text(2, 2, 5), "Billy");
    release(kKeyEnter);
}

TEST_F(MainLoopTest, HoldingEnterOpensOnlyTheCharacterList) {
    press(kKeyEnter);
    loop_.play({kKeyEnter, kKeyEnter, kKeyEnter});
    EXPECT_EQ(editor.mode, CharacterList);
    release(kKeyEnter);
    EXPECT_EQ(editor.mode, CharacterList);
    tap(kKeyEnter);
    EXPECT_EQ(editor.mode, CategoryMenu);
}

// The character list is sorted: "Ice" (hf05), "Kess", "Robin" (hm01).
TEST_F(MainLoopTest, EnterScansTheSaveAndShowsItsCharactersSorted) {
    tap(kKeyEnter);
    ASSERT_EQ(editor.mode, CharacterList);
    EXPECT_EQ(editor.entryCount, 3);
    EXPECT_EQ(editor.visibleRows, 3);
    EXPECT_EQ(row_text(2, 2, 3), "Ice");
    EXPECT_EQ(row_text(2, 3, 4), "Kess");
    EXPECT_EQ(row_text(2, 4, 5), "Robin");
    EXPECT_TRUE(attributes_are(2, 2, 3, kAttrHighlight));
    EXPECT_TRUE(is_open(openSave));
    // Nothing of the scanning line is left visible.
    EXPECT_TRUE(attributes_are(7, 2, 40, kAttrHidden));
}

TEST_F(MainLoopTest, EditKeysActOnlyOnTheFieldList) {
    std::string saved = install_.save_bytes("alpha.sav");
    const int editKeys[] = {kKeyLeft,   kKeyRight,      kKeyMinus,       kKeyKeypadMinus,
                            kKeyEquals, kKeyKeypadPlus, kKeyLeftBracket, kKeyRightBracket};
    for (int screenDepth = 0; screenDepth < 3; ++screenDepth) {
        std::string before = screen_bytes();
        for (int key : editKeys) tap(key);
        EXPECT_EQ(screen_bytes(), before) << "screen " << editor.mode;
        EXPECT_EQ(install_.save_bytes("alpha.sav"), saved) << "screen " << editor.mode;
        tap(kKeyEnter);
    }
    ASSERT_EQ(editor.mode, FieldList);
}

// Robin's Small Guns is 45: Right writes 46 and the repaint shows it.
TEST_F(MainLoopTest, AnEditWritesTheFileAndRepaintsTheValue) {
    open_field_list(0, 2, 1);  // alpha.sav, Robin, Skills
    EXPECT_EQ(row_text(2, 2, 10), "Small Guns");
    EXPECT_EQ(row_text(40, 2, 2), "45");
    tap(kKeyRight);
    int32_t anchor = characters.anchors[2];
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), anchor + kSmallGuns), 46u);
    EXPECT_EQ(row_text(40, 2, 2), "46");
    EXPECT_TRUE(attributes_are(40, 2, 2, kAttrHighlight));
    // Big Guns: 100, then minus twice: 0, then clamped at 0.
    tap(kKeyDown);
    EXPECT_EQ(row_text(40, 3, 3), "100");
    tap(kKeyMinus);
    EXPECT_EQ(row_text(40, 3, 1), "0");
    EXPECT_EQ(cell_attr(41, 3), kAttrHidden);  // the old digits are hidden
    tap(kKeyLeft);                             // refused at 0
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), anchor + kBigGuns), 0u);
    EXPECT_EQ(row_text(40, 3, 1), "0");
}

// minus and keypad minus are one action: held together they act once and
// the loop waits until both are released.
TEST_F(MainLoopTest, APairOfKeysActsOnceUntilBothAreReleased) {
    open_field_list(0, 2, 1);
    tap(kKeyDown);  // Big Guns, 100
    int32_t position = characters.anchors[2] + kBigGuns;
    ASSERT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), 100u);
    tap(kKeyEquals);  // 200
    press(kKeyMinus);
    press(kKeyKeypadMinus);
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), 100u);
    release(kKeyMinus);
    // Keypad minus still held: the loop still waits for the pair.
    press(kKeyKeypadMinus);
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), 100u);
    release(kKeyKeypadMinus);
    tap(kKeyKeypadMinus);
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), 0u);
    tap(kKeyKeypadPlus);
    EXPECT_EQ(test::value_at(install_.save_bytes("alpha.sav"), position), 100u);
}

TEST_F(MainLoopTest, EnterOnTheFieldListDoesNothing) {
    open_field_list(0, 0, 3);  // Addictions
    std::string before = screen_bytes();
    tap(kKeyEnter);
    EXPECT_EQ(editor.mode, FieldList);
    EXPECT_EQ(screen_bytes(), before);
}

// Escape climbs one level at a time; each screen keeps its highlight, the
// save is closed on leaving the character list, and another save's
// character list starts at its first character.
TEST_F(MainLoopTest, EscapeClimbsAndEachScreenKeepsItsCursor) {
    open_field_list(0, 1, 2);  // alpha.sav, Kess, Perks
    tap(kKeyPageDown);
    tap(kKeyEscape);
    EXPECT_EQ(editor.mode, CategoryMenu);
    EXPECT_EQ(selected_entry(editor.categoryMenuCursor), 2);
    EXPECT_TRUE(attributes_are(2, 4, 5, kAttrHighlight));  // "Perks" on row 4
    EXPECT_EQ(editor.entryCount, 5);
    EXPECT_TRUE(attributes_are(2, 7, 78, kAttrHidden));  // rows below the menu show nothing

    tap(kKeyEscape);
    EXPECT_EQ(editor.mode, CharacterList);
    EXPECT_EQ(selected_entry(editor.characterListCursor), 1);
    EXPECT_TRUE(attributes_are(2, 3, 4, kAttrHighlight));  // "Kess"
    EXPECT_TRUE(is_open(openSave));

    tap(kKeyEscape);
    EXPECT_EQ(editor.mode, SaveList);
    EXPECT_FALSE(is_open(openSave));
    EXPECT_EQ(selected_entry(editor.saveListCursor), 0);
    EXPECT_TRUE(attributes_are(2, 2, 9, kAttrHighlight));

    // Entering again: menu and field list start at their first entries.
    tap(kKeyEnter);
    tap(kKeyDown);
    tap(kKeyEnter);
    EXPECT_EQ(selected_entry(editor.categoryMenuCursor), 0);
    tap(kKeyDown);
    tap(kKeyEnter);
    EXPECT_EQ(editor.fieldListCursor.top, 0);
    EXPECT_EQ(editor.fieldListCursor.row, 1);
    tap(kKeyEscape);
    tap(kKeyEscape);
    EXPECT_EQ(selected_entry(editor.characterListCursor), 1);
    tap(kKeyEscape);

    // Another save: its list starts at the first character.
    tap(kKeyDown);
    tap(kKeyEnter);
    EXPECT_EQ(editor.mode, CharacterList);
    EXPECT_EQ(editor.characterListCursor.top, 0);
    EXPECT_EQ(editor.characterListCursor.row, 1);
    EXPECT_STREQ(characters.names[0], "Billy");
}

// Escape on the save list ends the loop, but only once the key is released.
TEST_F(MainLoopTest, EscapeOnTheSaveListEndsTheLoopAfterItsRelease) {
    press(kKeyEscape);
    EXPECT_TRUE(editor.quitRequested);
    EXPECT_FALSE(loop_.ended());
    release(kKeyEscape);
    EXPECT_TRUE(loop_.ended());
    EXPECT_FALSE(is_open(openSave));
}

// An empty save list: no key moves its cursor or opens anything.
TEST_F(MainLoopEmptyListTest, NoKeyMovesTheCursorOrOpensAnything) {
    EXPECT_EQ(editor.entryCount, 0);
    EXPECT_EQ(editor.visibleRows, 0);
    std::string before = screen_bytes();
    EXPECT_EQ(row_text(2, 2, 35), "The save folder holds no .sav file.");
    EXPECT_TRUE(attributes_are(37, 2, 43, kAttrHidden));
    EXPECT_TRUE(attributes_are(2, 3, 78, kAttrHidden));
    for (int key : {kKeyDown, kKeyPageDown, kKeyEnd, kKeyEnter, kKeyUp, kKeyPageUp, kKeyHome}) {
        tap(key);
        EXPECT_EQ(editor.saveListCursor.top, 0) << key;
        EXPECT_EQ(editor.saveListCursor.row, 1) << key;
        EXPECT_EQ(editor.mode, SaveList) << key;
    }
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_FALSE(is_open(openSave));
}

// A save that cannot be opened: a message in the frame names it and the
// reason; the save list stays with the same save selected; the next key
// brings the list back.
TEST_F(MainLoopTest, ASaveThatCannotBeOpenedIsReportedInTheFrame) {
    tap(kKeyDown);
    ASSERT_EQ(std::remove(install_.save_path("beta.sav").c_str()), 0);
    tap(kKeyEnter);
    EXPECT_EQ(editor.mode, SaveList);
    EXPECT_EQ(selected_entry(editor.saveListCursor), 1);
    EXPECT_FALSE(is_open(openSave));
    EXPECT_EQ(row_text(3, 2, 20), "Cannot open beta.sav");
    // The reason as the host words it, cut at the right border.
    std::string reason = std::string(host_error_text(scanOpenError)).substr(0, 77);
    EXPECT_EQ(row_text(3, 3, static_cast<int>(reason.size())), reason);
    EXPECT_TRUE(attributes_are(3, 2, 20, kAttrText));
    EXPECT_TRUE(attributes_are(3, 4, 76, kAttrHidden));

    tap(kKeyLeft);  // does nothing on the save list, but brings the list back
    EXPECT_EQ(row_text(2, 2, 9), "alpha.sav");
    EXPECT_EQ(row_text(2, 3, 8), "beta.sav");
    EXPECT_TRUE(attributes_are(2, 3, 8, kAttrHighlight));
    EXPECT_TRUE(attributes_are(2, 5, 78, kAttrHidden));
    EXPECT_TRUE(attributes_are(11, 2, 68, kAttrHidden));

    // The other saves still open.
    tap(kKeyUp);
    tap(kKeyEnter);
    EXPECT_EQ(editor.mode, CharacterList);
}

// Escape on that note only takes the note away, as an arrow key does: the
// editor goes on, on the save list; the next Escape leaves.
TEST_F(MainLoopTest, EscapeOnTheCannotOpenNoteOnlyTakesItAway) {
    tap(kKeyDown);
    ASSERT_EQ(std::remove(install_.save_path("beta.sav").c_str()), 0);
    tap(kKeyEnter);
    ASSERT_EQ(row_text(3, 2, 20), "Cannot open beta.sav");
    tap(kKeyEscape);
    EXPECT_FALSE(editor.quitRequested);
    EXPECT_EQ(editor.mode, SaveList);
    EXPECT_EQ(row_text(2, 2, 9), "alpha.sav");
    EXPECT_TRUE(attributes_are(2, 3, 8, kAttrHighlight));
    tap(kKeyEscape);
    EXPECT_TRUE(editor.quitRequested);
}

}  // namespace
}  // namespace qvn
