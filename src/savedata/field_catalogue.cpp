// The field catalogue: five categories, 134 fields. Every offset is the
// distance from the character's anchor (its "Current Attributes" marker) to
// the first of the four bytes of the value; all of them lie before it.
#include "savedata/field_catalogue.h"

namespace qvn {

// Constant tables give each field's name and offset, and build_field_catalogue points the five
// categories at them. Before that call the object is zero-initialised, so its labels and entry
// pointers are null and its counts 0; a reader has to come after it. The tables are not copied: a
// category holds a pointer into static storage, which stays valid for the whole run. An offset is
// added to the anchor's position, so with an anchor at 5000 the value of ST fills bytes 3331 to
// 3334.
FieldCatalogue fieldCatalogue;

namespace {

// Seven adjacent four-byte values; the last ends at -1642, just before Experience in kMisc.
const FieldEntry kStatistics[] = {
    {"ST", -1669}, {"PE", -1665}, {"EN", -1661}, {"CH", -1657}, {"IN", -1653}, {"AG", -1649}, {"LK", -1645},
};

// Also adjacent, four bytes apart: 18 values from -1493 to -1425.
const FieldEntry kSkills[] = {
    {"Small Guns", -1493},    {"Big Guns", -1489},    {"Energy Weapons", -1485}, {"Unarmed", -1481},
    {"Melee Weapons", -1477}, {"Throwing", -1473},    {"First Aid", -1469},      {"Doctor", -1465},
    {"Sneak", -1461},         {"Lockpick", -1457},    {"Steal", -1453},          {"Traps", -1449},
    {"Science", -1445},       {"Repair", -1441},      {"Pilot", -1437},          {"Barter", -1433},
    {"Gambling", -1429},      {"Outdoorsman", -1425},
};

// Perk n (1-based) lies at -1365 + 4 * (n - 1).
constexpr int32_t perk(int n) { return -1365 + 4 * (n - 1); }

// The number given to perk() fixes the offset, not the row's place in the table, so moving a row
// changes only its index. perk(3) is -1365 + 8 = -1357, and perk(101) is -965.
const FieldEntry kPerks[] = {
    {"Awareness", perk(1)},
    {"Bonus HtH Attacks", perk(2)},
    {"Bonus HtH Damage", perk(3)},
    {"Bonus Move", perk(4)},
    {"Bonus Ranged Damage", perk(5)},
    {"Bonus Rate of Fire", perk(6)},
    {"Faster Healing", perk(7)},
    {"More Criticals", perk(8)},
    {"Night Vision", perk(9)},
    {"Rad Resistance", perk(10)},
    {"Toughness", perk(11)},
    {"Strong Back", perk(12)},
    {"Sharpshooter", perk(13)},
    {"Silent Running", perk(14)},
    {"Survivalist", perk(15)},
    {"Master Trader", perk(16)},
    {"Educated", perk(17)},
    {"Healer", perk(18)},
    {"Fortune Finder", perk(19)},
    {"Better Criticals", perk(20)},
    {"Slayer", perk(21)},
    {"Sniper", perk(22)},
    {"Silent Death", perk(23)},
    {"Action Boy", perk(24)},
    {"Lifegiver", perk(25)},
    {"Dodger", perk(26)},
    {"Snakeater", perk(27)},
    {"Mr. Fixit", perk(28)},
    {"Medic", perk(29)},
    {"Master Thief", perk(30)},
    {"Heave Ho!", perk(31)},
    {"Pickpocket", perk(32)},
    {"Ghost", perk(33)},
    {"Explorer", perk(34)},
    {"Flower Child", perk(35)},
    {"Pathfinder", perk(36)},
    {"Scout", perk(37)},
    {"Mysterious Stranger", perk(38)},
    {"Ranger", perk(39)},
    {"Quick Pockets", perk(40)},
    {"Swift Learner", perk(41)},
    {"Tag!", perk(42)},
    {"Mutate!", perk(43)},
    {"Adrenaline Rush", perk(44)},
    {"Cautious Nature", perk(45)},
    {"Comprehension", perk(46)},
    {"Demolition Expert", perk(47)},
    {"Gambler", perk(48)},
    {"Gain Strength", perk(49)},
    {"Gain Perception", perk(50)},
    {"Gain Endurance", perk(51)},
    {"Gain Charisma", perk(52)},
    {"Gain Intelligence", perk(53)},
    {"Gain Agility", perk(54)},
    {"Gain Luck", perk(55)},
    {"Harmless", perk(56)},
    {"Here and Now", perk(57)},
    {"HtH Evade", perk(58)},
    {"Light Step", perk(59)},
    {"Living Anatomy", perk(60)},
    {"Negotiator", perk(61)},
    {"Pack Rat", perk(62)},
    {"Pyromaniac", perk(63)},
    {"Quick Recovery", perk(64)},
    {"Salesman", perk(65)},
    {"Stonewall", perk(66)},
    {"Thief", perk(67)},
    {"Weapon Handling", perk(68)},
    {"Stunt Man", perk(69)},
    {"Crazy Bomber", perk(70)},
    {"Road Warrior", perk(71)},
    {"Gunner", perk(72)},
    {"Lead Foot", perk(73)},
    {"Tunnel Rat", perk(74)},
    {"Bracing", perk(75)},
    {"Flexible", perk(76)},
    {"Bend The Rules", perk(77)},
    {"Break The Rules", perk(78)},
    {"Loner", perk(79)},
    {"Team Player", perk(80)},
    {"Leader", perk(81)},
    {"Hit The Deck", perk(82)},
    {"Bonehead", perk(83)},
    {"Brown Noser", perk(84)},
    {"Die Hard", perk(85)},
    {"Drunken Master", perk(86)},
    {"Stat!", perk(87)},
    {"Rad Child", perk(88)},
    {"Cancerous Growth", perk(89)},
    {"Bonsai", perk(90)},
    {"Steady Arm", perk(91)},
    {"Psychotic", perk(92)},
    {"Tough Hide", perk(93)},
    {"Death Sense", perk(94)},
    {"Brutish Hulk", perk(95)},
    {"Talon Of Fear", perk(96)},
    {"Hide Of Scars", perk(97)},
    {"Way Of The Fruit", perk(98)},
    {"Twitch Gamer", perk(99)},
    {"Bluff Master", perk(100)},
    {"Divine Favor", perk(101)},
};

// These do not continue the perk numbering: the last perk ends at -962, 60 bytes before the first
// value here.
const FieldEntry kAddictions[] = {
    {"Voodoo Addiction", -901},
    {"Nuka Cola Addiction", -897},
    {"Alcoholic", -893},
    {"Withdrawl", -889},
};

// Unlike the other tables, this one has gaps: 12 bytes lie between the starts of Skill points and
// Perk points, and again between Perk points and Age. An offset here can't be worked out from its
// neighbour.
const FieldEntry kMisc[] = {
    {"Experience", -1641},
    {"Skill points", -1637},
    {"Perk points", -1625},
    {"Age", -1613},
};

// Taking the array by reference lets N be deduced from the table, so entryCount follows when a row
// is added or removed. A plain pointer would lose the length.
template <int N>
FieldCategory category(const char* label, const FieldEntry (&entries)[N]) {
    // Only the address of entries is kept, so the argument must outlive the catalogue, as the
    // namespace-level tables do.
    return {label, entries, N};
}

}  // namespace

// Each slot is assigned outright from constant data, so a repeated call would leave the same
// contents.
void build_field_catalogue() {
    fieldCatalogue.categories[0] = category("Statistics", kStatistics);
    fieldCatalogue.categories[1] = category("Skills", kSkills);
    fieldCatalogue.categories[2] = category("Perks", kPerks);
    fieldCatalogue.categories[3] = category("Addictions", kAddictions);
    // Index 4 is the last slot of kCategoryCount = 5; a further category needs that constant
    // raised first.
    fieldCatalogue.categories[4] = category("Misc", kMisc);
}

}  // namespace qvn
