// The locale's character set, from the environment, without changing the
// process's locale.
#include "host/posix/locale_charset.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace qvn {

namespace {

// The locale name that decides LC_CTYPE: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty; "C" when none is.
const char* ctype_locale_name() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

bool names_utf8(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    }
    return false;
}

bool lookup() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        // A locale that is not installed: its name still says what the
        // terminal was set up for.
        return names_utf8(ctype_locale_name());
    }
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

}  // namespace

bool locale_is_utf8() {
    static const bool utf8 = lookup();
    return utf8;
}

}  // namespace qvn
