// The one name order of the editor (compare_names), the save-name bubble
// sort with its stability, and the plain short upper-case name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/common/short_name.h"
#include "savedata/save_list.h"

namespace qvn {
namespace {

TEST(NameOrderCompareTest, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool after;
    };
    const Case cases[] = {
        {"b.sav", "A.sav", true},
        {"A.sav", "b.sav", false},
        {"A.sav", "a2.sav", false},  // '.' (0x2E) before '2' (0x32)
        {"a2.sav", "A.sav", true},
        {"_a.sav", "z.sav", true},  // '_' (0x5F) after 'Z' (0x5A)
        {"z.sav", "_a.sav", false},
        {"9.sav", "a.sav", false},  // digits before letters
        {"a.sav", "9.sav", true},
        {"\x80.sav", "a.sav", false},  // bytes from 0x80 count as negative
        {"a.sav", "\x80.sav", true},
        {"\xFF.sav", "\x01.sav", false},
        {"\xFF", "\x80", true},
        {"abc.sav", "ABC.sav", false},  // case only: never exchanged either way
        {"ABC.sav", "abc.sav", false},
        {"Max", "Maxine", false},  // one the start of the other: never exchanged
        {"Maxine", "Max", false},
        {"", "a", false},
        {"a", "", false},
        {"[", "z", true},  // only a to z are folded: '[' 0x5B after 'Z'
        {"`", "A", true},  // '`' 0x60 stays
        {"{", "Z", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_names(c.a, c.b), c.after) << '"' << c.a << "\" after \"" << c.b << '"';
    }
}

class NameOrderSortTest : public ::testing::Test {
protected:
    void fill(const std::vector<std::string>& names) {
        saveNames.count = static_cast<int>(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            std::snprintf(saveNames.names[i], kSaveNameSize, "%s", names[i].c_str());
            // The host's name differs from the reported one, to see that it moves along.
            std::snprintf(saveNames.hostNames[i], kHostNameSize, "host-%zu-%s", i, names[i].c_str());
        }
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < saveNames.count; ++i) out.push_back(saveNames.names[i]);
        return out;
    }
};

TEST_F(NameOrderSortTest, Examples) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {{"b.sav", "A.sav", "a2.sav"}, {"A.sav", "a2.sav", "b.sav"}},
        {{"_x.sav", "b.sav", "1.sav", "Z.sav"}, {"1.sav", "b.sav", "Z.sav", "_x.sav"}},
        {{"a.sav", "\xC4.sav", "\x80\x81.sav"}, {"\x80\x81.sav", "\xC4.sav", "a.sav"}},
        // Case-only differences keep the order in which they came.
        {{"save.sav", "b.sav", "SAVE.sav", "Save.sav"}, {"b.sav", "save.sav", "SAVE.sav", "Save.sav"}},
        {{"Save.sav", "SAVE.sav", "save.sav", "a.sav"}, {"a.sav", "Save.sav", "SAVE.sav", "save.sav"}},
        {{}, {}},
        {{"only.sav"}, {"only.sav"}},
    };
    for (const Case& c : cases) {
        fill(c.input);
        sort_save_names(saveNames.count);
        EXPECT_EQ(names(), c.sorted);
    }
}

TEST_F(NameOrderSortTest, HostNameTravelsWithItsSlot) {
    fill({"c.sav", "b.sav", "a.sav"});
    sort_save_names(3);
    EXPECT_STREQ(saveNames.hostNames[0], "host-2-a.sav");
    EXPECT_STREQ(saveNames.hostNames[1], "host-1-b.sav");
    EXPECT_STREQ(saveNames.hostNames[2], "host-0-c.sav");
}

TEST_F(NameOrderSortTest, FullTableSortsAndStaysStable) {
    std::vector<std::string> input;
    for (int i = 0; i < kSaveSlots; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%03d.sav", (i % 2) ? 'a' : 'A', (kSaveSlots - i) / 2);
        input.push_back(name);
    }
    fill(input);
    sort_save_names(kSaveSlots);
    std::vector<std::string> got = names();
    for (int i = 0; i + 1 < kSaveSlots; ++i) {
        EXPECT_FALSE(compare_names(got[i].c_str(), got[i + 1].c_str())) << i;
        // A pair differing only in case keeps the listing order: 'A' came first.
        if (got[i].substr(1) == got[i + 1].substr(1)) {
            EXPECT_EQ(got[i][0], 'A') << i;
        }
    }
}

TEST(NameOrderShortNameTest, PlainShortUpperCaseNamesAreLowered) {
    struct Case {
        const char* name;
        const char* reported;
    };
    const Case cases[] = {
        {"SLOT1.SAV", "slot1.sav"},
        {"A.SAV", "a.sav"},
        {"ABCDEFGH.SAV", "abcdefgh.sav"},
        {"README", "readme"},
        {"X.S", "x.s"},
        {"_$~!#%&'()-@^`{}.SAV", "_$~!#%&'()-@^`{}.SAV"},  // too long a base: kept
        {"_$~!#%&.'()", "_$~!#%&.'()"},                    // no letters: unchanged either way
        {"ABCDEFGHI.SAV", "ABCDEFGHI.SAV"},                // nine before the dot
        {"SLOT1.SAVE", "SLOT1.SAVE"},                      // four after the dot
        {"Slot1.SAV", "Slot1.SAV"},                        // a lower-case letter
        {"SLOT1.sav", "SLOT1.sav"},
        {"QUICK SAVE.SAV", "QUICK SAVE.SAV"},  // a blank is no short-name character
        {"A+B.SAV", "A+B.SAV"},
        {"A.B.SAV", "A.B.SAV"},  // two dots
        {".SAV", ".SAV"},        // nothing before the dot
        {"SLOT1.", "SLOT1."},    // nothing after it
        {"\x8E"
         "BC.SAV",
         "\x8E"
         "BC.SAV"},  // bytes from 0x80 are not plain
        {".", "."},
        {"..", ".."},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.name);
        bool lowered = lower_plain_short_name(buffer);
        EXPECT_STREQ(buffer, c.reported) << c.name;
        EXPECT_EQ(lowered, is_plain_short_name(c.name)) << c.name;
    }
    EXPECT_TRUE(is_plain_short_name("_$~!#%&.'()"));
    EXPECT_FALSE(is_plain_short_name("_$~!#%&'()-@^`{}.SAV"));
}

}  // namespace
}  // namespace qvn
