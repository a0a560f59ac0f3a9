// Whether the terminal takes UTF-8, as the locale's character set says.
#pragma once

namespace qvn {

// True when the character set of the user's locale (LC_ALL, LC_CTYPE, LANG)
// is UTF-8. Looked up once; the process's own locale is left as it is.
bool locale_is_utf8();

}  // namespace qvn
