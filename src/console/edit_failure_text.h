// The line the field list's bottom border shows after an edit that failed
// for a reason outside the value rules.
#pragma once

namespace qvn {

// The one short line that says why the last edit Failed or left part of a
// value (Damaged); "" after any other outcome.
const char* edit_failure_text();

}  // namespace qvn
