// Saves that cannot be opened or hold nothing, with the real editor in a
// pseudo-terminal: a read-only save, a folder named like a save, a save
// deleted or replaced after the listing, a save too large to be mapped or
// read, a zero-byte save. Each ends in a clear message inside the frame
// (the next key returns to the save list) or in the no-characters screen;
// the editor then ends with status 0 and the terminal as it was, and no
// byte of any save has changed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "support/posix/editor_session.h"
#include "support/posix/save_snapshot.h"

namespace qvn::test {
namespace {

constexpr char kNothingWritten[] = "Nothing was written. Press an arrow key to go back to the save list.";

// The frame shows why the save on the highlighted row did not open.
::testing::AssertionResult open_failure_shown(const EditorSession& editor, const std::string& name,
                                              const std::string& reason) {
    const PtyTerminal& term = editor.term();
    std::string first = "Cannot open " + name;
    if (term.text(3, 2, static_cast<int>(first.size())) != first ||
        term.text(3, 3, static_cast<int>(reason.size())) != reason ||
        term.text(3, 5, static_cast<int>(sizeof kNothingWritten - 1)) != kNothingWritten) {
        return ::testing::AssertionFailure() << "no open failure for " << name << " (" << reason << ")\n"
                                             << term.dump();
    }
    return ::testing::AssertionSuccess();
}

// A save the user may not write. As root every file is writable, so there
// the editor runs as the unprivileged user "nobody", which the test's
// folders are opened up to.
TEST(BadOpenTest, ReadOnlySaveIsRefusedWithAMessage) {
    TempInstall install;
    install.add_save_bytes("locked.sav", save_of("Kess"));
    ASSERT_EQ(::chmod(install.save_path("locked.sav").c_str(), 0444), 0);
    FolderSnapshot before = snapshot_folder(install.save_folder());
    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    if (::geteuid() == 0) {
        for (const std::string& folder : {install.root(), install.game(), install.game() + "/core",
                                          install.game() + "/core/user", install.save_folder()}) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        ASSERT_EQ(::chmod(install.folder().file("qvn_edit.cfg").c_str(), 0644), 0);
        options.program = "/usr/bin/setpriv";
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QVN_EDIT_BINARY};
    }
    PtyTerminal term(options);
    ASSERT_TRUE(term.start(install.root()));
    ASSERT_TRUE(term.wait_until([&] { return term.text(4, 1, 25) == "Qorvane Saved Game Editor"; })) << term.dump();
    term.wait_idle();
    term.tap(Key::Enter);
    std::string first = "Cannot open locked.sav";
    EXPECT_EQ(term.text(3, 2, static_cast<int>(first.size())), first) << term.dump();
    EXPECT_EQ(term.text(3, 3, 17), "Permission denied") << term.dump();
    term.tap(Key::Home);
    EXPECT_EQ(term.text(2, 2, 10), "locked.sav") << term.dump();
    term.tap(Key::Escape);
    std::optional<int> status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(term.left_clean());
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// The next key uncovers the list and acts: Down goes to the save on the
// second row, which opens and shows `character`; Escape twice then ends the
// run from the save list.
void expect_next_save_opens(EditorSession& editor, const std::string& character) {
    editor.tap(Key::Down);
    EXPECT_EQ(editor.highlighted_row(), 2) << editor.term().dump();
    editor.tap(Key::Enter);
    EXPECT_TRUE(editor.wait_for_entry(1, character)) << editor.term().dump();
    editor.tap(Key::Escape, 2);
    EXPECT_TRUE(editor.ended_cleanly());
}

// A folder whose name ends in ".sav" is listed (every entry is), and
// refused when opened.
TEST(BadOpenTest, FolderNamedLikeASaveIsListedAndRefused) {
    TempInstall install;
    install.folder().write("game/core/user/save/x.sav/inside.txt", "not a save");
    install.add_save_bytes("y.sav", save_of("Kess"));
    FolderSnapshot before = snapshot_folder(install.save_folder());
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(editor.entry(1), "x.sav");
    editor.tap(Key::Enter);
    EXPECT_TRUE(open_failure_shown(editor, "x.sav", "Is a directory"));
    expect_next_save_opens(editor, "Kess");
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));
}

// The save goes after the listing: the open fails with a message, and the
// save is not made again.
TEST(BadOpenTest, SaveDeletedAfterTheListingIsReportedAndNotCreated) {
    TempInstall install;
    install.add_save_bytes("gone.sav", save_of("Kess"));
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(editor.entry(1), "gone.sav");
    ASSERT_EQ(::unlink(install.save_path("gone.sav").c_str()), 0);
    editor.tap(Key::Enter);
    EXPECT_TRUE(open_failure_shown(editor, "gone.sav", "No such file or directory"));
    editor.tap(Key::Escape);  // only takes the note away
    EXPECT_FALSE(editor.term().exited());
    EXPECT_EQ(editor.entry(1), "gone.sav") << editor.term().dump();
    editor.tap(Key::Escape);
    EXPECT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(install.folder().exists("game/core/user/save/gone.sav"));
}

// The save is replaced by another file of the same name after the listing:
// the editor opens what is there now and edits that, and the old file
// (kept under another name) is untouched.
TEST(BadOpenTest, SaveReplacedAfterTheListingOpensTheNewFile) {
    TempInstall install;
    install.add_save_bytes("slot.sav", save_of("Old"));
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(::rename(install.save_path("slot.sav").c_str(), install.folder().file("old-copy").c_str()), 0);
    install.add_save_bytes("slot.sav", save_of("New"));
    FolderSnapshot before = snapshot_folder(install.root());
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.wait_for_entry(1, "New")) << editor.term().dump();
    editor.tap(Key::Enter);
    editor.tap(Key::Enter);
    editor.tap(Key::Right);
    EXPECT_EQ(editor.field_value(1), "6");
    editor.tap(Key::Escape, 4);
    EXPECT_TRUE(editor.ended_cleanly());
    savegen::Generated made = savegen::generate(squad({named("New", {{-1669, 5}})}));
    put_value(before, "game/core/user/save/slot.sav", made.anchors[0] - 1669, 6);
    EXPECT_TRUE(same_files(before, snapshot_folder(install.root())));
}

// Replaced by a named pipe that nobody writes: refused at once, no hang.
TEST(BadOpenTest, SaveReplacedByAPipeIsRefusedWithoutWaiting) {
    TempInstall install;
    install.add_save_bytes("slot.sav", save_of("Kess"));
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    ASSERT_EQ(::unlink(install.save_path("slot.sav").c_str()), 0);
    ASSERT_EQ(::mkfifo(install.save_path("slot.sav").c_str(), 0644), 0);
    editor.tap(Key::Enter);
    EXPECT_TRUE(open_failure_shown(editor, "slot.sav", "Invalid argument"));
    editor.tap(Key::Escape, 2);  // the note away, then the farewell
    EXPECT_TRUE(editor.ended_cleanly());
}

// Links where a save should be: to a device that never ends, to nothing,
// and to themselves. Each is refused with the system's reason; nothing
// hangs and nothing is read or written.
TEST(BadOpenTest, LinksToDevicesNothingOrThemselvesAreRefused) {
    struct Case {
        const char* target;  // relative to the save folder
        const char* reason;
    };
    for (const Case& c : {Case{"/dev/zero", "Invalid argument"}, Case{"missing.bin", "No such file or directory"},
                          Case{"link.sav", "Too many levels of symbolic links"}}) {
        TempInstall install;
        ASSERT_EQ(::symlink(c.target, install.save_path("link.sav").c_str()), 0);
        EditorSession editor(install, InputForm::Legacy);
        ASSERT_TRUE(editor.start());
        ASSERT_EQ(editor.entry(1), "link.sav");
        editor.tap(Key::Enter);
        EXPECT_TRUE(open_failure_shown(editor, "link.sav", c.reason)) << c.target;
        editor.tap(Key::Escape, 2);  // the note away, then the farewell
        EXPECT_TRUE(editor.ended_cleanly());
        EXPECT_FALSE(install.folder().exists("game/core/user/save/missing.bin"));
    }
}

// ---- Two editors on one save ---------------------------------------------

// A second editor started on a save the first has open: it cannot take
// the save, says that another program is editing it and writes nothing;
// the first edits on. Once the first has closed the save (Escape to the
// save list), the second opens it.
TEST(BadOpenSecondEditorTest, SaysAnotherProgramIsEditingTheSaveAndWritesNothing) {
    TempInstall install;
    savegen::Generated save = install.add_save("squad.sav", squad({named("Kess", {{-1669, 5}})}));
    const int64_t strength = save.anchors[0] - 1669;
    EditorSession first(install, InputForm::Kitty);
    ASSERT_TRUE(first.start());
    first.tap(Key::Enter, 3);
    ASSERT_EQ(first.field_name(1), "ST") << first.term().dump();

    EditorSession second(install, InputForm::Legacy);
    ASSERT_TRUE(second.start());
    FolderSnapshot before = snapshot_folder(install.save_folder());
    second.tap(Key::Enter);
    EXPECT_TRUE(open_failure_shown(second, "squad.sav", "Another program is editing this save."));
    EXPECT_FALSE(second.holds_open(install.save_path("squad.sav")));
    second.tap(Key::Right);  // no field list: nothing to edit
    EXPECT_TRUE(same_files(before, snapshot_folder(install.save_folder())));

    first.tap(Key::Right);
    EXPECT_EQ(first.field_value(1), "6") << first.term().dump();
    EXPECT_EQ(value_at(install.save_bytes("squad.sav"), strength), 6u);
    first.tap(Key::Escape, 3);  // back to the save list: the save is closed

    second.tap(Key::Home);
    second.tap(Key::Enter);
    EXPECT_TRUE(second.wait_for_entry(1, "Kess")) << second.term().dump();
    second.tap(Key::Escape, 2);
    EXPECT_TRUE(second.ended_cleanly());
    first.tap(Key::Escape);
    EXPECT_TRUE(first.ended_cleanly());
    EXPECT_EQ(value_at(install.save_bytes("squad.sav"), strength), 6u);
}

// ---- Saves that cannot be mapped or read -----------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What tells that no byte of a file too large to compare was written: its
// size, its allocated blocks, its modification time and its first bytes.
struct LargeFileState {
    off_t size = 0;
    blkcnt_t blocks = 0;
    struct timespec modified {};
    std::string head;
    bool operator==(const LargeFileState& o) const {
        return size == o.size && blocks == o.blocks && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && head == o.head;
    }
};

LargeFileState large_file_state(const std::string& path, size_t headBytes) {
    LargeFileState s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.size = st.st_size;
    s.blocks = st.st_blocks;
    s.modified = st.st_mtim;
    std::ifstream in(path, std::ios::binary);
    s.head.resize(headBytes);
    in.read(s.head.data(), static_cast<std::streamsize>(headBytes));
    return s;
}

// Saves "big.sav" (a save with one character, made `size` bytes long with
// zeros, sparse) and "small.sav". Enter on big.sav gives the open-failure
// message with `reason`, not the no-characters screen; Down then brings the
// list back and small.sav opens. No byte of either file changes.
void expect_unreadable_save(TempInstall& install, TerminalOptions options, off_t size, const std::string& reason) {
    install.add_save_bytes("small.sav", save_of("Kess"));
    std::string head = save_of("Huge");
    install.add_save_bytes("big.sav", head);
    std::string big = install.save_path("big.sav");
    ASSERT_EQ(::truncate(big.c_str(), size), 0) << std::strerror(errno);
    FolderSnapshot smallBefore;
    smallBefore.files["small.sav"] = install.save_bytes("small.sav");
    LargeFileState bigBefore = large_file_state(big, head.size());

    EditorSession editor(install, std::move(options));
    ASSERT_TRUE(editor.start()) << editor.term().dump();
    ASSERT_EQ(editor.entry(1), "big.sav");
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.term().wait_until([&] { return editor.term().text(3, 2, 8) != "Scanning"; }));
    EXPECT_TRUE(open_failure_shown(editor, "big.sav", reason));
    EXPECT_FALSE(editor.holds_open(big));
    expect_next_save_opens(editor, "Kess");
    FolderSnapshot smallAfter;
    smallAfter.files["small.sav"] = install.save_bytes("small.sav");
    EXPECT_TRUE(same_files(smallBefore, smallAfter));
    EXPECT_TRUE(large_file_state(big, head.size()) == bigBefore) << "big.sav changed";
}

// The editor limited to 512 MiB of address space (ulimit -v) and a save of
// 1 GiB: it can neither be mapped nor read into memory.
TEST(BadOpenUnreadableTest, SaveLargerThanTheAddressSpaceLimitIsReportedWithTheReason) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
    TempInstall install;
    TerminalOptions options = TerminalOptions::for_form(InputForm::Legacy);
    options.program = "/usr/bin/prlimit";
    options.arguments = {"--as=536870912", "--", QVN_EDIT_BINARY};
    expect_unreadable_save(install, options, off_t(1) << 30, "Cannot allocate memory");
}

// A small memory file system on the save folder, unmounted when it goes.
struct MemoryFolder {
    std::string path;
    bool mounted = false;
    explicit MemoryFolder(const std::string& folder) : path(folder) {
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~MemoryFolder() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

constexpr char kTooLarge[] = "It is larger than 2 GiB, more than the editor can address.";

// A save of 3 GiB (sparse): positions are signed 32-bit, so characters
// past 2 GiB could not be reached and would be claimed absent. It is not
// opened; the reason says why, and nothing of it is mapped or written.
TEST(BadOpenUnreadableTest, SaveLargerThanTwoGibIsNotOpened) {
    TempInstall install;
    expect_unreadable_save(install, TerminalOptions::for_form(InputForm::Legacy), off_t(3) << 30, kTooLarge);
}

// One byte past 2 GiB is already too large.
TEST(BadOpenUnreadableTest, SaveOneBytePastTwoGibIsNotOpened) {
    TempInstall install;
    expect_unreadable_save(install, TerminalOptions::for_form(InputForm::Legacy), (off_t(1) << 31) + 1, kTooLarge);
}

// A save of 1 PiB (sparse, on a memory file system, which allows it): more
// than the whole address space of the process, whatever its limits, so
// also under the sanitizers. Mounting needs root, as CI runs the tests.
TEST(BadOpenUnreadableTest, SaveLargerThanTheAddressSpaceIsReportedWithTheReason) {
    TempInstall install;
    MemoryFolder memory(install.save_folder());
    if (!memory.mounted) GTEST_SKIP() << "cannot mount a memory file system here: " << std::strerror(errno);
    expect_unreadable_save(install, TerminalOptions::for_form(InputForm::Legacy), off_t(1) << 50, kTooLarge);
}

// A save of zero bytes holds no character: the no-characters screen, and
// the file stays empty.
TEST(BadOpenTest, ZeroByteSaveGivesTheNoCharactersScreen) {
    TempInstall install;
    install.add_save_bytes("empty.sav", "");
    EditorSession editor(install, InputForm::Legacy);
    ASSERT_TRUE(editor.start());
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from("Sorry, no valid characters found.", 1).empty()) << editor.term().dump();
    EXPECT_EQ(install.save_bytes("empty.sav"), "");
    EXPECT_TRUE(install.folder().exists("game/core/user/save/empty.sav"));
}

}  // namespace
}  // namespace qvn::test
