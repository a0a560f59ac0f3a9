// A save of two characters for the tests that run the editor under faults:
// "Kess" (the first record, sorted first) with "ST" at 5, and "Orin"; the
// saves snapshotted as they must end up, which each accepted edit updates.
#pragma once

#include <cstdint>
#include <string>

#include "support/common/temp_install.h"
#include "support/posix/save_snapshot.h"

namespace qvn::test {

constexpr char kSquadSaveName[] = "squad.sav";
constexpr int kStrength = -1669;  // "ST", the first statistic
constexpr uint32_t kFirstStrength = 5;

struct StrengthSquad {
    TempInstall install;
    savegen::Generated save;
    FolderSnapshot expected;  // the saves as they must end up

    StrengthSquad();
    int64_t strength_position() const { return save.anchors[0] + kStrength; }
    uint32_t strength_on_disk() const;
    // An accepted edit left `value` in Kess's "ST".
    void expect_strength(uint32_t value);
};

}  // namespace qvn::test
