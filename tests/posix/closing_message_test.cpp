// The closing messages as plain text: no byte of them reaches the terminal
// as a control; and the open save, known to the signal handlers and flushed
// by them, and closed by the no-characters end before the process ends.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/exits.h"
#include "host/files.h"
#include "host/posix/open_save.h"
#include "host/posix/positioned_io.h"
#include "host/posix/terminal_output.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "support/common/savedata_files.h"
#include "support/common/test_names.h"

namespace qvn {
namespace {

std::string as_message(const std::string& text, bool crlf) {
    std::string out;
    const char* s = text.c_str();
    while (*s != 0) {
        char unit[kMessageUnitSize];
        int consumed = 0;
        int n = message_unit(s, crlf, unit, &consumed);
        EXPECT_GE(consumed, 1);
        out.append(unit, static_cast<size_t>(n));
        s += consumed;
    }
    return out;
}

struct MessageCase {
    const char* text;
    const char* terminal;  // what a terminal (CR LF wanted) gets
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << test::readable_bytes(c.text); }

const MessageCase kCases[] = {
    {"plain text, \"quotes\" and \\ backslash", "plain text, \"quotes\" and \\ backslash"},
    {"100% %s %n", "100% %s %n"},
    {"line\nnext\n", "line\r\nnext\r\n"},
    {"\x1b[31mred\x1b[0m", "←[31mred←[0m"},  // an escape sequence shows, does nothing
    {"bell\x07 tab\t cr\r del\x7f", "bell• tab○ cr♪ del⌂"},
    {"\x01\x1f", "☺▼"},
    {"été € 日本", "été € 日本"},  // printable UTF-8 passes
    {"\xc2\x9b"
     "2J",
     "┬¢2J"},                 // C1 CSI in UTF-8: glyphs of its bytes
    {"\x82t\x82", "été"},     // code page 437 bytes (no valid UTF-8)
    {"\xed\xa0\x80", "φáÇ"},  // a UTF-16 surrogate: no valid UTF-8
    {"\xff", "\xc2\xa0"},     // 0xFF alone: its glyph, the no-break space
    {"\xe2\x82", "Γé"},       // a cut sequence
};

class ClosingMessageTextTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ClosingMessageTextTest, ShowsAsPlainText) {
    const MessageCase& c = GetParam();
    std::string out = as_message(c.text, true);
    EXPECT_EQ(out, c.terminal);
    for (size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        bool lineBreak =
            (b == '\r' && i + 1 < out.size() && out[i + 1] == '\n') || (b == '\n' && i > 0 && out[i - 1] == '\r');
        EXPECT_TRUE((b >= 0x20 && b != 0x7F) || lineBreak) << "control byte " << static_cast<int>(b) << " at " << i;
        if (b == 0xC2 && i + 1 < out.size()) {
            auto next = static_cast<unsigned char>(out[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ClosingMessageTextTest, ::testing::ValuesIn(kCases), test::ParamName());

TEST(ClosingMessageTest, LineBreaksStayLfWhereNoTerminalNeedsCr) {
    EXPECT_EQ(as_message("a\nb\n", false), "a\nb\n");
    EXPECT_EQ(as_message("a\nb\n", true), "a\r\nb\r\n");
}

// The flushes the signal path makes, by descriptor, through the test seam.
std::vector<int> flushed;

int note_flush(int fd) {
    flushed.push_back(fd);
    return ::fsync(fd);
}

// Counts the flushes for the life of a test.
struct FlushNotes {
    FlushNotes() {
        flushed.clear();
        positionedIo.sync = note_flush;
    }
    ~FlushNotes() { positionedIo.sync = ::fsync; }
};

TEST(ClosingMessageOpenSaveTest, FlushesTheOpenSaveOnceAndLeavesItOpen) {
    test::TempFolder folder;
    ASSERT_TRUE(test::write_bytes(folder.file("open.sav"), std::vector<unsigned char>(16, 0)));
    int error = 0;
    HostFile save = host_open_save((folder.path() + "/").c_str(), "open.sav", &error);
    ASSERT_TRUE(is_open(save)) << "error " << error;
    ASSERT_EQ(host_write_at(save, 4, "EDIT", 4), 4);
    FlushNotes notes;
    flush_open_save_from_signal();
    EXPECT_EQ(flushed, std::vector<int>{static_cast<int>(save.handle)});
    EXPECT_NE(fcntl(static_cast<int>(save.handle), F_GETFD), -1) << "closing is left to the end of the process";
    std::vector<unsigned char> bytes = test::read_bytes(folder.file("open.sav"));
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "EDIT");
    flush_open_save_from_signal();  // forgotten after the first: nothing happens
    EXPECT_EQ(flushed.size(), 1u);
    host_close(save);
}

TEST(ClosingMessageOpenSaveTest, TheFileHostKeepsTheOpenSaveKnown) {
    test::TempFolder folder;
    ASSERT_TRUE(test::write_bytes(folder.file("slot.sav"), std::vector<unsigned char>(16, 0)));
    FlushNotes notes;
    int error = 0;
    HostFile config = host_open_read((folder.path() + "/slot.sav").c_str(), &error);
    ASSERT_TRUE(is_open(config));
    flush_open_save_from_signal();
    EXPECT_TRUE(flushed.empty()) << "a file opened for reading is no save";
    HostFile save = host_open_save((folder.path() + "/").c_str(), "slot.sav", &error);
    ASSERT_TRUE(is_open(save)) << "error " << error;
    host_close(config);
    EXPECT_TRUE(flushed.empty()) << "a file opened only to read is closed without a flush";
    flush_open_save_from_signal();
    EXPECT_EQ(flushed, std::vector<int>{static_cast<int>(save.handle)}) << "closing another file forgot the save";
    host_close(save);
    HostFile again = host_open_save((folder.path() + "/").c_str(), "slot.sav", &error);
    ASSERT_TRUE(is_open(again)) << "error " << error;
    host_close(again);
    flushed.clear();
    flush_open_save_from_signal();
    EXPECT_TRUE(flushed.empty()) << "a closed save is still known";
}

// The descriptor of the save the no-characters end must have closed by the
// time the process ends, and the handler that looks, run by exit().
int saveToBeClosed = -1;

void fail_if_the_save_is_still_open() {
    errno = 0;
    bool stillOpen = fcntl(saveToBeClosed, F_GETFD) != -1 || errno != EBADF;
    flushed.clear();
    positionedIo.sync = note_flush;
    flush_open_save_from_signal();
    if (stillOpen || !flushed.empty() || is_open(openSave)) _exit(3);
}

// A save without characters: the no-characters end closes it (and with it
// the signal handlers' note of it) before the process ends with status 0.
TEST(ClosingMessageNoCharactersTest, ClosesTheSaveBeforeTheProcessEnds) {
    test::TempFolder folder;
    ASSERT_TRUE(test::write_bytes(folder.file("empty.sav"), std::vector<unsigned char>(64, 'x')));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(2);
        test::use_single_save(folder.path(), "empty.sav");
        if (scan_characters(0) != 0 || !is_open(openSave)) _exit(2);
        saveToBeClosed = static_cast<int>(openSave.handle);
        std::atexit(fail_if_the_save_is_still_open);
        no_characters_exit();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 3 ? "the save was still open at the end"
                                                                   : "the child could not scan the save");
    EXPECT_EQ(test::read_bytes(folder.file("empty.sav")), std::vector<unsigned char>(64, 'x'));
}

}  // namespace
}  // namespace qvn
