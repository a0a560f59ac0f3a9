// The short-name characters, a run of them, then the rule over base and extension.
#include "host/common/short_name.h"

namespace qvn {

namespace {

bool is_short_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~': return true;
        default: return false;
    }
}

// Length of the run of short-name characters at s, stopping after `limit` + 1.
int short_run(const unsigned char* s, int limit) {
    int n = 0;
    while (n <= limit && is_short_name_char(s[n])) ++n;
    return n;
}

}  // namespace

bool is_plain_short_name(const char* name) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
    int base = short_run(s, 8);
    if (base < 1 || base > 8) return false;
    if (s[base] == 0) return true;
    if (s[base] != '.') return false;
    const unsigned char* ext = s + base + 1;
    int extension = short_run(ext, 3);
    return extension >= 1 && extension <= 3 && ext[extension] == 0;
}

bool lower_plain_short_name(char* name) {
    if (!is_plain_short_name(name)) return false;
    for (char* c = name; *c != 0; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + ('a' - 'A'));
    }
    return true;
}

}  // namespace qvn
