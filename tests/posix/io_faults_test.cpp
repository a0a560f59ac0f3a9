// The file host's positioned reads and writes, and the stored values above
// them, on a file system that misbehaves as busy and full ones do: short
// transfers, calls interrupted by a signal, a full disk (ENOSPC) or a failing
// read (EIO) after some bytes. The loops go on after short transfers and
// interruptions; a write that cannot put all four bytes in puts back the
// ones that went in, so the file holds the old value or the new one, never
// a mix, and says whether anything of it changed.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/edit_failure_text.h"
#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "host/files.h"
#include "savedata/edit_rules.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/little_endian.h"
#include "support/common/field_list_save.h"
#include "support/common/savedata_files.h"
#include "support/posix/io_faults.h"

namespace qvn {
namespace {

using Bytes = std::vector<unsigned char>;
using test::IoFault;
using Kind = test::IoFault::Kind;

constexpr int32_t kPosition = 4094;     // the value crosses the page boundary at 4096
constexpr uint32_t kOld = 0x0034FF56u;  // 56 ff 34 00
constexpr int32_t kNew = 0x01020304;

// An open save of 8 KiB holding kOld at kPosition, and one character whose
// "ST" (1669 bytes before its anchor) is that value, on the field list.
class IoFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        original_.resize(8192);
        for (size_t i = 0; i < original_.size(); ++i) original_[i] = static_cast<unsigned char>(i * 7 + 3);
        store_le32(&original_[kPosition], kOld);
        ASSERT_TRUE(test::open_field_list_save(folder_, original_, kPosition + 1669, &path_));
    }
    void TearDown() override {
        test::clear_io_faults();
        close_open_save();
    }
    Bytes file_now() const { return test::read_bytes(path_); }
    Bytes with_value(uint32_t v) const {
        Bytes b = original_;
        store_le32(&b[kPosition], v);
        return b;
    }

    test::TempFolder folder_;
    std::string path_;
    Bytes original_;
};

std::string describe(const IoFault& f) {
    const char* kinds[] = {"none", "short", "interrupt", "fail-from", "fail-after-first"};
    return std::string(kinds[static_cast<int>(f.kind)]) + " limit " + std::to_string(f.limit) + " error " +
           std::to_string(f.error);
}

// ---- The write path --------------------------------------------------------

// Short writes and interrupted ones are gone on with: the whole value goes in.
TEST_F(IoFaultsTest, ShortAndInterruptedWritesStillWriteTheWholeValue) {
    for (IoFault f :
         {IoFault{Kind::Short, 1}, IoFault{Kind::Short, 2}, IoFault{Kind::Short, 3}, IoFault{Kind::Interrupt}}) {
        test::set_write_fault(f);
        EXPECT_EQ(write_value(openSave, kPosition, kNew), WriteOutcome::Written) << describe(f);
        EXPECT_GT(test::write_calls(), 1) << describe(f);
        EXPECT_EQ(file_now(), with_value(static_cast<uint32_t>(kNew))) << describe(f);
        test::clear_io_faults();
        ASSERT_EQ(write_value(openSave, kPosition, static_cast<int32_t>(kOld)), WriteOutcome::Written);
    }
    EXPECT_EQ(host_write_at(openSave, 100, "abcdefgh", 8), 8);
}

// A full disk from byte n of the value on (a hole the write must fill):
// the n bytes that went in are put back and the edit is refused, so the
// file is as it was, byte for byte. Also with short and interrupted calls
// on the way (the put-back goes through the same loop).
TEST_F(IoFaultsTest, FullDiskPartWayThroughPutsTheWrittenBytesBack) {
    for (int n = 0; n < 4; ++n) {
        test::set_write_fault(IoFault{Kind::FailFrom, kPosition + n, kPosition + 4, ENOSPC});
        EXPECT_EQ(write_value(openSave, kPosition, 0), WriteOutcome::Failed) << "from byte " << n;
        EXPECT_EQ(lastWriteError, ENOSPC) << "from byte " << n;
        EXPECT_EQ(file_now(), original_) << "from byte " << n;
        // The host reports how far it got: n bytes, or a failure when none went in.
        EXPECT_EQ(host_write_at(openSave, kPosition, "\0\0\0\0", 4), n == 0 ? -1 : n);
        test::clear_io_faults();
        ASSERT_EQ(host_write_at(openSave, kPosition, original_.data() + kPosition, 4), 4);
    }
    // The failing bytes lie past the value: it goes in whole.
    test::set_write_fault(IoFault{Kind::FailFrom, kPosition + 4, kPosition + 8, ENOSPC});
    EXPECT_EQ(write_value(openSave, kPosition, kNew), WriteOutcome::Written);
    EXPECT_EQ(file_now(), with_value(static_cast<uint32_t>(kNew)));
}

// A failure of the write and of everything after it: the bytes that went
// in cannot be put back, which is said (the list is then painted from the
// file), and nothing beyond them changed.
TEST_F(IoFaultsTest, WriteFailingWithNothingPutBackSaysTheFileChanged) {
    for (int n = 1; n < 4; ++n) {
        test::set_write_fault(IoFault{Kind::FailAfterFirst, n, INT64_MAX, EIO});
        EXPECT_EQ(write_value(openSave, kPosition, 0), WriteOutcome::Damaged) << n;
        EXPECT_EQ(lastWriteError, EIO) << n;
        Bytes expected = original_;
        std::memset(expected.data() + kPosition, 0, static_cast<size_t>(n));
        EXPECT_EQ(file_now(), expected) << n;
        test::clear_io_faults();
        ASSERT_EQ(host_write_at(openSave, kPosition, original_.data() + kPosition, 4), 4);
    }
    test::set_write_fault(IoFault{Kind::FailAfterFirst, 0, INT64_MAX, EIO});
    EXPECT_EQ(write_value(openSave, kPosition, 0), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, EIO);
    EXPECT_EQ(file_now(), original_);
}

// Through the edit operations: on a full disk every edit of the value is
// refused and reports no change, so the screen keeps what the file holds;
// one that left part of a value reports a change, so the list is painted
// from the file.
TEST_F(IoFaultsTest, EditsOnAFullDiskAreRefusedAndLeaveTheFileAsItWas) {
    test::set_write_fault(IoFault{Kind::FailFrom, kPosition + 2, kPosition + 4, ENOSPC});
    for (bool (*edit)() : {increment_by_one, decrement_by_one, increment_by_hundred, decrement_by_hundred, set_to_zero,
                           set_to_maximum}) {
        EXPECT_FALSE(edit());
        EXPECT_EQ(lastEditOutcome, WriteOutcome::Failed);
        EXPECT_STREQ(edit_failure_text(), "Not written: the disk is full");
        EXPECT_EQ(file_now(), original_);
    }
    test::set_write_fault(IoFault{Kind::FailAfterFirst, 2, INT64_MAX, EIO});
    EXPECT_TRUE(set_to_zero());
    EXPECT_EQ(lastEditOutcome, WriteOutcome::Damaged);
    EXPECT_STREQ(edit_failure_text(), "Only part written: Input/output error");
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, kPosition)), kOld & 0xFFFF0000u);  // what the list then shows
}

// Another program renames a new file over the save between the editor's
// look at it and its write: the value goes into the old file, which is no
// longer the save. That is found right after the write and said as a
// replaced save; the new file is untouched.
std::string replacedPath;
std::string freshPath;

TEST_F(IoFaultsTest, SaveReplacedBetweenTheLookAndTheWriteIsSaid) {
    freshPath = folder_.file("fresh.sav");
    replacedPath = path_;
    Bytes fresh(8192, 0x5A);
    ASSERT_TRUE(test::write_bytes(freshPath, fresh));
    test::before_next_write([] { ASSERT_EQ(::rename(freshPath.c_str(), replacedPath.c_str()), 0); });
    EXPECT_FALSE(increment_by_one());
    EXPECT_EQ(lastEditOutcome, WriteOutcome::Replaced);
    EXPECT_EQ(test::write_calls(), 1);
    EXPECT_EQ(test::read_bytes(path_), fresh) << "the new save was written";
    EXPECT_STREQ(edit_failure_text(), "");  // the replaced-save notice says it
}

// The bytes to put back cannot be read: nothing is written at all. Also
// through the edits whose own read of the value came short: they do not
// take its bytes for the ones to put back.
TEST_F(IoFaultsTest, WriteIsRefusedWhenTheBytesToPutBackCannotBeRead) {
    test::set_read_fault(IoFault{Kind::FailFrom, kPosition + 1, kPosition + 4, EIO});
    test::set_write_fault(IoFault{Kind::None});
    EXPECT_EQ(write_value(openSave, kPosition, kNew), WriteOutcome::Failed);
    EXPECT_EQ(lastWriteError, EIO);
    EXPECT_EQ(test::write_calls(), 0);
    EXPECT_EQ(file_now(), original_);
    for (bool (*edit)() : {decrement_by_hundred, increment_by_hundred, set_to_zero, set_to_maximum}) {
        EXPECT_FALSE(edit());
        EXPECT_EQ(lastEditOutcome, WriteOutcome::Failed);
        EXPECT_STREQ(edit_failure_text(), "Not written: Input/output error");
        EXPECT_EQ(test::write_calls(), 0);
        EXPECT_EQ(file_now(), original_);
    }
}

// An edit writes the value with one read and one write: the bytes it read
// are the ones put back if the write stops short, also for the edits that
// set the value.
TEST_F(IoFaultsTest, AnEditReadsTheFileOnceAndWritesItOnce) {
    for (bool (*edit)() : {increment_by_one, decrement_by_one, increment_by_hundred, decrement_by_hundred, set_to_zero,
                           set_to_maximum}) {
        test::set_read_fault(IoFault{Kind::None});
        test::set_write_fault(IoFault{Kind::None});
        EXPECT_TRUE(edit());
        EXPECT_EQ(lastEditOutcome, WriteOutcome::Written);
        EXPECT_EQ(test::read_calls(), 1);
        EXPECT_EQ(test::write_calls(), 1);
    }
}

// What the field list shows on `row` in the value column (the cells of a
// longer number before it stay, hidden).
std::string shown_value(int row) {
    std::string digits;
    for (int x = 40;
         x <= 79 && cell_attr(x, row) != kAttrHidden && cell_char(x, row) >= '0' && cell_char(x, row) <= '9'; ++x) {
        digits += static_cast<char>(cell_char(x, row));
    }
    return digits;
}

void repaint() {
    editor.lastDrawnSelection = -1;
    paint_list();
}

// Another program writes the value at `position` of the save at `path`.
void write_by_another(const std::string& path, int64_t position, uint32_t value) {
    unsigned char b[4];
    store_le32(b, value);
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, b, 4, position), 4);
    ::close(fd);
}

// The repaint after a written edit reads the values the list shows from the
// file, in one read: what another program wrote to a shown neighbour
// between the edit and the repaint is what shows.
TEST_F(IoFaultsTest, TheRepaintAfterAnEditShowsWhatAnotherWriterLeftInTheFile) {
    const uint32_t kTheirs = 4242;
    int32_t neighbour = field_value_position(1);
    ASSERT_EQ(neighbour, kPosition + 4) << "the list's second value lies next to the first";
    test::set_read_fault(IoFault{Kind::None});
    test::set_write_fault(IoFault{Kind::None});
    ASSERT_TRUE(increment_by_one());
    EXPECT_EQ(test::read_calls(), 1);
    EXPECT_EQ(test::write_calls(), 1);
    write_by_another(path_, neighbour, kTheirs);
    repaint();
    EXPECT_EQ(test::read_calls(), 2) << "the repaint reads the shown values in one call";
    EXPECT_EQ(shown_value(2), std::to_string(kOld + 1));
    EXPECT_EQ(shown_value(3), std::to_string(kTheirs));
}

// After every outcome of an edit, and in every paint after its repaint, the
// values are read from the file, where another program may have changed
// them.
TEST_F(IoFaultsTest, EveryOtherPaintReadsTheValuesAfresh) {
    const uint32_t kTheirs = 777;
    int32_t neighbour = field_value_position(1);
    struct Case {
        const char* what;
        IoFault writeFault;
        uint32_t stored;  // the edited value before the edit
        bool renamedOver;
        WriteOutcome outcome;
        bool paintBetween;  // the repaint of the written edit comes first
    };
    const Case cases[] = {
        {"written, its repaint", IoFault{Kind::None}, kOld, false, WriteOutcome::Written, false},
        {"written, the paint after its repaint", IoFault{Kind::None}, kOld, false, WriteOutcome::Written, true},
        {"refused by the value rules", IoFault{Kind::None}, 2147483647u, false, WriteOutcome::Refused, false},
        {"nothing written on a full disk", IoFault{Kind::FailFrom, kPosition, kPosition + 4, ENOSPC}, kOld, false,
         WriteOutcome::Failed, false},
        {"part of the value left", IoFault{Kind::FailAfterFirst, 2, INT64_MAX, EIO}, kOld, false, WriteOutcome::Damaged,
         false},
        {"the save replaced before the write", IoFault{Kind::None}, kOld, true, WriteOutcome::Replaced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::write_bytes(path_, original_));
        write_by_another(path_, kPosition, c.stored);
        if (c.renamedOver) {
            std::string fresh = folder_.file("fresh.sav");
            ASSERT_TRUE(test::write_bytes(fresh, original_));
            ASSERT_EQ(::rename(fresh.c_str(), path_.c_str()), 0);
        }
        test::set_write_fault(c.writeFault);
        increment_by_one();
        EXPECT_EQ(lastEditOutcome, c.outcome);
        test::clear_io_faults();
        if (c.paintBetween) repaint();
        // The open save: the file the editor holds, also when it was renamed over.
        unsigned char b[4];
        store_le32(b, kTheirs);
        ASSERT_EQ(::pwrite(static_cast<int>(openSave.handle), b, 4, neighbour), 4);
        uint32_t edited = 0;
        ASSERT_EQ(host_read_at(openSave, kPosition, b, 4), 4);
        edited = load_le32(b);
        repaint();
        EXPECT_EQ(shown_value(2), std::to_string(edited));
        EXPECT_EQ(shown_value(3), std::to_string(kTheirs));
        if (c.renamedOver) {
            // Back to a save the path names, for the next case.
            close_open_save();
            ASSERT_TRUE(test::open_field_list_save(folder_, original_, kPosition + 1669, &path_));
        }
    }
}

// ---- The read path ---------------------------------------------------------

// Short and interrupted reads are gone on with: the value reads whole, and
// so does the whole file.
TEST_F(IoFaultsTest, ShortAndInterruptedReadsStillReadTheWholeValue) {
    for (IoFault f : {IoFault{Kind::Short, 1}, IoFault{Kind::Short, 3}, IoFault{Kind::Interrupt}}) {
        test::set_read_fault(f);
        EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, kPosition)), kOld) << describe(f);
        EXPECT_GT(test::read_calls(), 1) << describe(f);
        Bytes all(original_.size());
        EXPECT_EQ(host_read_at(openSave, 0, all.data(), static_cast<int64_t>(all.size())),
                  static_cast<int64_t>(all.size()))
            << describe(f);
        EXPECT_EQ(all, original_) << describe(f);
    }
}

// A read that fails from byte n of the value on: the bytes read are kept,
// each byte that could not be read counts as 0xFF (a value none of whose
// bytes can be read shows as 4294967295).
TEST_F(IoFaultsTest, ReadFailingPartWayKeepsTheBytesReadAndCountsTheRestAsFF) {
    for (int error : {EIO, ENOSPC}) {
        for (int n = 0; n < 4; ++n) {
            test::set_read_fault(IoFault{Kind::FailFrom, kPosition + n, INT64_MAX, error});
            uint32_t mask = n == 0 ? 0u : (0xFFFFFFFFu >> (32 - 8 * n));
            uint32_t expected = (kOld & mask) | ~mask;
            EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, kPosition)), expected) << n << " error " << error;
            unsigned char buffer[4];
            EXPECT_EQ(host_read_at(openSave, kPosition, buffer, 4), n == 0 ? -1 : n);
        }
    }
    test::set_read_fault(IoFault{Kind::FailAfterFirst, 2, INT64_MAX, EIO});
    EXPECT_EQ(static_cast<uint32_t>(read_value(openSave, kPosition)), 0xFFFF0000u | (kOld & 0xFFFFu));
}

// Values read together under a failing read are each what its own read
// gives under the same fault (a bad range of bytes on the disk, in the
// middle of the values or at their end): those after the range are read
// as they are, and the one on it keeps the bytes before it. Without a fault
// they take one read.
TEST_F(IoFaultsTest, ValuesReadTogetherUnderAFailingReadAreEachWhatItsOwnReadGives) {
    const int32_t positions[] = {kPosition - 8, kPosition - 4, kPosition, kPosition + 4, kPosition + 8};
    constexpr int kCount = 5;
    for (int error : {EIO, ENOSPC}) {
        for (int n = 0; n < 4; ++n) {
            for (int64_t end : {int64_t(kPosition) + n + 1, INT64_MAX}) {
                test::set_read_fault(IoFault{Kind::FailFrom, kPosition + n, end, error});
                int32_t values[kCount];
                read_values(openSave, positions, kCount, values);
                for (int i = 0; i < kCount; ++i) {
                    EXPECT_EQ(values[i], read_value(openSave, positions[i]))
                        << "byte " << n << " of the value fails, to " << end << ", error " << error << ", value " << i;
                }
            }
        }
    }
    test::set_read_fault(IoFault{Kind::Short, 3});
    int32_t values[kCount];
    read_values(openSave, positions, kCount, values);
    EXPECT_EQ(static_cast<uint32_t>(values[2]), kOld) << "short reads are gone on with";
    test::set_read_fault(IoFault{Kind::None});
    read_values(openSave, positions, kCount, values);
    EXPECT_EQ(test::read_calls(), 1);
    EXPECT_EQ(static_cast<uint32_t>(values[2]), kOld);
}

// The configuration file read in one-byte pieces, with interruptions, and
// failing part way: the path is every byte read until then.
TEST(IoFaultsConfigTest, ShortInterruptedAndFailingReadsOfTheConfiguration) {
    test::TempFolder folder;
    const std::string text = "C:\\Games\\Qorvane\r\n";
    ASSERT_TRUE(test::write_bytes(folder.file(kConfigFileName), Bytes(text.begin(), text.end())));
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    struct Case {
        IoFault fault;
        const char* path;
    };
    for (const Case& c :
         {Case{IoFault{Kind::Short, 1}, "C:\\Games\\Qorvane"}, Case{IoFault{Kind::Interrupt}, "C:\\Games\\Qorvane"},
          Case{IoFault{Kind::FailFrom, 8, INT64_MAX, EIO}, "C:\\Games"}}) {
        test::set_read_fault(c.fault);
        EXPECT_STREQ(read_install_path(), c.path) << describe(c.fault);
        EXPECT_GT(test::read_calls(), 1) << describe(c.fault);
    }
    test::clear_io_faults();
    ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
}  // namespace qvn
