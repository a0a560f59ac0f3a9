// The edit's failure as a line of text: what happened to the value, and
// why, in the words of the save (its end, its start) or of the file system.
#include "console/edit_failure_text.h"

#include <cerrno>
#include <cstdio>

#include "host/files.h"
#include "savedata/edit_rules.h"

namespace qvn {

const char* edit_failure_text() {
    static char line[80];
    if (lastEditOutcome != WriteOutcome::Failed && lastEditOutcome != WriteOutcome::Damaged) return "";
    const char* why;
    switch (lastWriteError) {
        case kWritePastTheEnd: why = "the save ends before this value"; break;
        case kWriteBeforeTheStart: why = "this value would lie before the start of the save"; break;
        case ENOSPC: why = "the disk is full"; break;
        case EFBIG: why = "the file-size limit (ulimit -f) is reached"; break;
        default: why = host_error_text(lastWriteError); break;
    }
    const char* what = lastEditOutcome == WriteOutcome::Damaged ? "Only part written" : "Not written";
    std::snprintf(line, sizeof line, "%s: %s", what, why);
    return line;
}

}  // namespace qvn
