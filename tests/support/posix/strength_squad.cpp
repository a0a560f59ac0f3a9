// The two-character squad of the fault tests. See strength_squad.h.
#include "support/posix/strength_squad.h"

namespace qvn::test {

StrengthSquad::StrengthSquad()
    : save(savegen::generate(squad({named("Kess", {{kStrength, kFirstStrength}}), named("Orin")}))) {
    // The save must be in the folder before the snapshot is taken, or expected would lack it.
    install.add_save_bytes(kSquadSaveName, std::string(save.bytes.begin(), save.bytes.end()));
    expected = snapshot_folder(install.save_folder());
}

uint32_t StrengthSquad::strength_on_disk() const {
    return value_at(install.save_bytes(kSquadSaveName), strength_position());
}

// Changes only the snapshot, at the same position strength_on_disk reads; the file itself is left
// to the editor.
void StrengthSquad::expect_strength(uint32_t value) { put_value(expected, kSquadSaveName, strength_position(), value); }

}  // namespace qvn::test
