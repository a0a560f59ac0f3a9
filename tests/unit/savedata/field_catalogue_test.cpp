// The field catalogue: five categories, 134 fields, names and offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "editor/editor_state.h"
#include "savedata/field_catalogue.h"

namespace qvn {
namespace {

// Builds the field catalogue before each test and compares it with names and offsets written out
// here by hand. Offsets are relative to a character's anchor and negative, and a field's index in
// its category ties its name to its offset, so the order of entries matters as much as their
// content. The first tests pin the shape and spacing of the categories, the next ones the names,
// and the last one checks limits that hold across the whole catalogue.
class FieldCatalogueTest : public ::testing::Test {
protected:
    // The catalogue is a global that category() reads, so it has to be built before a test body
    // runs.
    void SetUp() override { build_field_catalogue(); }
    // Gives a reference into the global catalogue and doesn't check the index: callers keep i from
    // 0 to kCategoryCount - 1.
    const FieldCategory& category(int i) { return fieldCatalogue.categories[i]; }
};

TEST_F(FieldCatalogueTest, CategoriesInMenuOrderWithCountsAndVisibleRows) {
    // `first` and `last` are the offsets of the category's first and last entry.
    struct Expected {
        const char* label;
        int entries;
        int visibleRows;
        int32_t first;
        int32_t last;
    };
    // In the four evenly spaced categories the last offset follows from the count: for Perks -1365
    // + 4 * 100 = -965, for Skills -1493 + 4 * 17 = -1425. Misc spans 28 bytes with only four
    // entries, so it has gaps. Perks is the one category longer than its page: 101 entries, 23
    // rows.
    const Expected expected[kCategoryCount] = {
        {"Statistics", 7, 7, -1669, -1645}, {"Skills", 18, 18, -1493, -1425}, {"Perks", 101, 23, -1365, -965},
        {"Addictions", 4, 4, -901, -889},   {"Misc", 4, 4, -1641, -1613},
    };
    int total = 0;
    for (int i = 0; i < kCategoryCount; ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_STREQ(category(i).label, expected[i].label);
        // Must hold before going on, because the expected count is used below as an index to reach
        // the last entry.
        ASSERT_EQ(category(i).entryCount, expected[i].entries);
        EXPECT_EQ(visible_rows_for(category(i).entryCount), expected[i].visibleRows);
        EXPECT_EQ(category(i).entries[0].offset, expected[i].first);
        EXPECT_EQ(category(i).entries[expected[i].entries - 1].offset, expected[i].last);
        total += category(i).entryCount;
    }
    // 7 + 18 + 101 + 4 + 4 = 134.
    EXPECT_EQ(total, 134);
}

TEST_F(FieldCatalogueTest, EvenlySpacedCategoriesStepByFour) {
    // Stops before category 4, Misc, whose entries are not four bytes apart throughout.
    for (int c = 0; c < 4; ++c) {
        const FieldCategory& cat = category(c);
        for (int i = 1; i < cat.entryCount; ++i) {
            // Measured from entry 0 and not from the neighbour before, so a single wrong offset
            // further down is reported once and does not make the next entry fail too.
            EXPECT_EQ(cat.entries[i].offset, cat.entries[0].offset + 4 * i) << cat.label << " entry " << i;
        }
    }
}

TEST_F(FieldCatalogueTest, StatisticsAndSkillsByName) {
    // The index decides which value a name edits: "AG" is entry 5, at -1669 + 4 * 5 = -1649. Two
    // names exchanged would leave the offsets right and still edit the wrong statistic.
    const char* stats[] = {"ST", "PE", "EN", "CH", "IN", "AG", "LK"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(category(0).entries[i].name, stats[i]);
    // The same rule holds here: "Lockpick" is entry 9, at -1493 + 4 * 9 = -1457.
    const char* skills[] = {"Small Guns", "Big Guns", "Energy Weapons", "Unarmed",  "Melee Weapons", "Throwing",
                            "First Aid",  "Doctor",   "Sneak",          "Lockpick", "Steal",         "Traps",
                            "Science",    "Repair",   "Pilot",          "Barter",   "Gambling",      "Outdoorsman"};
    for (int i = 0; i < 18; ++i) EXPECT_STREQ(category(1).entries[i].name, skills[i]);
}

TEST_F(FieldCatalogueTest, EveryPerkByNameAndOffset) {
    // With the size given, a name too many does not compile, and a name too few leaves a null
    // pointer at the end, which fails the comparison with the catalogue's last name.
    const char* perks[101] = {"Awareness",
                              "Bonus HtH Attacks",
                              "Bonus HtH Damage",
                              "Bonus Move",
                              "Bonus Ranged Damage",
                              "Bonus Rate of Fire",
                              "Faster Healing",
                              "More Criticals",
                              "Night Vision",
                              "Rad Resistance",
                              "Toughness",
                              "Strong Back",
                              "Sharpshooter",
                              "Silent Running",
                              "Survivalist",
                              "Master Trader",
                              "Educated",
                              "Healer",
                              "Fortune Finder",
                              "Better Criticals",
                              "Slayer",
                              "Sniper",
                              "Silent Death",
                              "Action Boy",
                              "Lifegiver",
                              "Dodger",
                              "Snakeater",
                              "Mr. Fixit",
                              "Medic",
                              "Master Thief",
                              "Heave Ho!",
                              "Pickpocket",
                              "Ghost",
                              "Explorer",
                              "Flower Child",
                              "Pathfinder",
                              "Scout",
                              "Mysterious Stranger",
                              "Ranger",
                              "Quick Pockets",
                              "Swift Learner",
                              "Tag!",
                              "Mutate!",
                              "Adrenaline Rush",
                              "Cautious Nature",
                              "Comprehension",
                              "Demolition Expert",
                              "Gambler",
                              "Gain Strength",
                              "Gain Perception",
                              "Gain Endurance",
                              "Gain Charisma",
                              "Gain Intelligence",
                              "Gain Agility",
                              "Gain Luck",
                              "Harmless",
                              "Here and Now",
                              "HtH Evade",
                              "Light Step",
                              "Living Anatomy",
                              "Negotiator",
                              "Pack Rat",
                              "Pyromaniac",
                              "Quick Recovery",
                              "Salesman",
                              "Stonewall",
                              "Thief",
                              "Weapon Handling",
                              "Stunt Man",
                              "Crazy Bomber",
                              "Road Warrior",
                              "Gunner",
                              "Lead Foot",
                              "Tunnel Rat",
                              "Bracing",
                              "Flexible",
                              "Bend The Rules",
                              "Break The Rules",
                              "Loner",
                              "Team Player",
                              "Leader",
                              "Hit The Deck",
                              "Bonehead",
                              "Brown Noser",
                              "Die Hard",
                              "Drunken Master",
                              "Stat!",
                              "Rad Child",
                              "Cancerous Growth",
                              "Bonsai",
                              "Steady Arm",
                              "Psychotic",
                              "Tough Hide",
                              "Death Sense",
                              "Brutish Hulk",
                              "Talon Of Fear",
                              "Hide Of Scars",
                              "Way Of The Fruit",
                              "Twitch Gamer",
                              "Bluff Master",
                              "Divine Favor"};
    // n counts from 1 so that a failure names the perk by its rank, while the index is n - 1.
    // "Sharpshooter" is perk 13, entry 12, at -1365 + 4 * 12 = -1317.
    for (int n = 1; n <= 101; ++n) {
        EXPECT_STREQ(category(2).entries[n - 1].name, perks[n - 1]) << "perk " << n;
        EXPECT_EQ(category(2).entries[n - 1].offset, -1365 + 4 * (n - 1)) << "perk " << n;
    }
    // The last page of the perk list: top 78, bottom row "Divine Favor".
    EXPECT_STREQ(category(2).entries[78 + 23 - 1].name, "Divine Favor");
}

TEST_F(FieldCatalogueTest, AddictionsAndUnevenMisc) {
    // Both tables use the catalogue's own entry type, name first and offset second, so expected
    // and actual are compared member by member.
    const FieldEntry addictions[] = {
        {"Voodoo Addiction", -901}, {"Nuka Cola Addiction", -897}, {"Alcoholic", -893}, {"Withdrawl", -889}};
    // Steps of 4, 12 and 12 bytes: the values between "Skill points" and "Perk points", and
    // between "Perk points" and "Age", are not in the catalogue. An offset worked out as first + 4
    // * index would be wrong from the third entry on.
    const FieldEntry misc[] = {{"Experience", -1641}, {"Skill points", -1637}, {"Perk points", -1625}, {"Age", -1613}};
    // One loop serves both categories because each has four entries.
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(category(3).entries[i].name, addictions[i].name);
        EXPECT_EQ(category(3).entries[i].offset, addictions[i].offset);
        EXPECT_STREQ(category(4).entries[i].name, misc[i].name);
        EXPECT_EQ(category(4).entries[i].offset, misc[i].offset);
    }
    // "Experience" follows "LK" directly.
    EXPECT_EQ(category(4).entries[0].offset, category(0).entries[6].offset + 4);
}

TEST_F(FieldCatalogueTest, NamesFitBeforeTheValueColumnAndOffsetsNeverOverlap) {
    // Gathers the offsets of all categories together, so a clash between two categories shows as
    // well as one inside a category. The set is also ordered, which the last check relies on.
    std::set<int32_t> offsets;
    for (int c = 0; c < kCategoryCount; ++c) {
        for (int i = 0; i < category(c).entryCount; ++i) {
            const FieldEntry& e = category(c).entries[i];
            size_t length = std::strlen(e.name);
            EXPECT_GE(length, 2u) << e.name;
            // "Nuka Cola Addiction" and "Mysterious Stranger" fill the 19 characters exactly, so a
            // longer name would break the limit.
            EXPECT_LE(length, 19u) << e.name;
            // The lower bound is "ST", the first value of the block; the upper one is "Withdrawl",
            // the last.
            EXPECT_GE(e.offset, -1669) << e.name;
            EXPECT_LE(e.offset, -889) << e.name;
            // insert() reports false in `second` when the offset is already in the set, that is,
            // when two fields would edit the same value.
            EXPECT_TRUE(offsets.insert(e.offset).second) << "offset used twice: " << e.offset;
        }
    }
    // Every value ends before the "Modifiers" marker at -877.
    EXPECT_LE(*offsets.rbegin() + 4, -877);
}

}  // namespace
}  // namespace qvn
