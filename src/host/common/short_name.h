// The plain short upper-case name rule: a name that is exactly the short
// (8.3) name the PC's file system would form for it is listed in lower case.
#pragma once

namespace qvn {

// True for one to eight short-name characters, optionally followed by a dot
// and one to three more, with no lower-case letter. Short-name characters
// are A-Z, 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool is_plain_short_name(const char* name);

// Lowers A-Z in place when the name is a plain short name; returns whether it was.
bool lower_plain_short_name(char* name);

}  // namespace qvn
