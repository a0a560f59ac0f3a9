// The notes under the save list and the character list, from the counts the
// listing and the scan leave beside their tables.
#include "console/list_notes.h"

#include <cstdio>

#include "savedata/save_list.h"
#include "savedata/scanner.h"

namespace qvn {

const char* left_out_note() {
    struct Reason {
        int count;
        const char* alone;   // when it is the only reason
        const char* beside;  // beside others
    };
    const Reason reasons[] = {
        {saveNames.leftOutPathTooLong, "path longer than 255 characters", "path too long"},
        {saveNames.leftOutNameTooLong, "name longer than 63 characters", "name too long"},
        {saveNames.leftOutTableFull, "the list holds 255", "list full"},
    };
    // Static, so the returned pointer stays valid after the call, but the next call rewrites the
    // text.
    static char note[80];
    int total = 0;
    int given = 0;
    // Counted before anything is printed, because the wording of a reason depends on whether
    // another one applies too.
    for (const Reason& r : reasons) {
        total += r.count;
        if (r.count > 0) ++given;
    }
    note[0] = 0;
    if (total == 0) return note;
    int n = std::snprintf(note, sizeof note, "%d save%s not listed:", total, total == 1 ? "" : "s");
    const char* separator = " ";
    for (const Reason& r : reasons) {
        // snprintf returns the length the full text would have had, so n can pass the end of note;
        // stopping here keeps note + n inside the buffer and the remaining size from wrapping
        // round.
        if (r.count == 0 || n < 0 || n >= static_cast<int>(sizeof note)) continue;
        // Counts of 2, 0 and 1 give "3 saves not listed: path too long, list full".
        n += std::snprintf(note + n, sizeof note - static_cast<size_t>(n), "%s%s", separator,
                           given == 1 ? r.alone : r.beside);
        separator = ", ";
    }
    return note;
}

const char* left_out_characters_note() {
    static char note[64];
    note[0] = 0;
    int n = characters.leftOut;
    if (n > 0)
        std::snprintf(note, sizeof note, "%d character%s not listed: the list holds %d", n, n == 1 ? "" : "s",
                      kCharacterSlots);
    return note;
}

const char* empty_save_list_line() {
    // Any save left out makes this line empty, even when none is listed, since the folder then
    // does hold saves.
    bool leftOut = saveNames.leftOutPathTooLong + saveNames.leftOutNameTooLong + saveNames.leftOutTableFull > 0;
    return saveNames.count == 0 && !leftOut ? "The save folder holds no .sav file." : "";
}

}  // namespace qvn
