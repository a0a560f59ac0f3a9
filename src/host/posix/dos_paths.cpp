// A path in DOS form ('\' separators, perhaps a drive letter, any letter
// case) resolved into the path that exists on this host: the Wine prefix's
// folder for a drive letter, each component matched ignoring case.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/files.h"

namespace qvn {

namespace {

constexpr int kHostPathSize = 4096;

// The paths being formed, held here rather than on the stack (several of
// these at once would take 12 KiB of it, more than a small `ulimit -s`
// leaves). Only the main thread forms paths.
struct PathBuffers {
    char dosForm[kHostPathSize];      // the DOS-form path with '/' and the drive's folder
    char driveFolder[kHostPathSize];  // the Wine prefix's folder of a drive letter
    char match[kHostPathSize];        // the entry that matches a component ignoring case
};
PathBuffers paths;

}  // namespace

namespace {

struct PathBuilder {
    char* text;
    int length;
    int capacity;
    bool fits;
};

void append(PathBuilder& b, const char* s, int n) {
    if (!b.fits) return;
    if (b.length + n >= b.capacity) {
        b.fits = false;
        return;
    }
    std::memcpy(b.text + b.length, s, static_cast<size_t>(n));
    b.length += n;
    b.text[b.length] = 0;
}

void append(PathBuilder& b, const char* s) { append(b, s, static_cast<int>(std::strlen(s))); }

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_ignoring_case(const char* a, const char* b, int bLength) {
    for (int i = 0; i < bLength; ++i) {
        if (a[i] == 0 || fold(a[i]) != fold(b[i])) return false;
    }
    return a[bLength] == 0;
}

// Looks in `folder` for the single entry that equals `component` ignoring
// case. Copies it into `match` and returns true only when exactly one does.
bool find_single_match(const char* folder, const char* component, int length, char* match, int capacity) {
    DIR* dir = opendir(folder[0] != 0 ? folder : ".");
    if (dir == nullptr) return false;
    int matches = 0;
    while (struct dirent* e = readdir(dir)) {
        if (!same_ignoring_case(e->d_name, component, length)) continue;
        if (++matches == 1) {
            int n = static_cast<int>(std::strlen(e->d_name));
            if (n >= capacity) n = capacity - 1;
            std::memcpy(match, e->d_name, static_cast<size_t>(n));
            match[n] = 0;
        }
    }
    closedir(dir);
    return matches == 1;
}

// The Wine prefix: $WINEPREFIX, else ~/.wine. False without either.
bool wine_prefix(char* out, int capacity) {
    PathBuilder b{.text = out, .length = 0, .capacity = capacity, .fits = true};
    out[0] = 0;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != 0) {
        append(b, prefix);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return false;
        append(b, home);
        append(b, "/.wine");
    }
    return b.fits;
}

// "C:" and the like: the folder of that drive in the Wine prefix, in
// `out` whether or not it exists; true when it does.
bool wine_drive_folder(char letter, char* out, int capacity) {
    if (!wine_prefix(out, capacity)) return false;
    PathBuilder b{.text = out, .length = static_cast<int>(std::strlen(out)), .capacity = capacity, .fits = true};
    char drive[] = "/dosdevices/c:";
    drive[12] = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
    append(b, drive);
    return b.fits && is_folder(out);
}

bool starts_with_drive_letter(const char* dosPath) {
    bool letter = (dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z');
    return letter && dosPath[1] == ':';
}

}  // namespace

bool host_resolve_path(const char* dosPath, char* out, int capacity) {
    if (capacity < 1) return false;
    char* path = paths.dosForm;
    PathBuilder p{.text = path, .length = 0, .capacity = kHostPathSize, .fits = true};
    path[0] = 0;
    const char* rest = dosPath;
    if (starts_with_drive_letter(dosPath)) {
        char* drive = paths.driveFolder;
        if (wine_drive_folder(dosPath[0], drive, kHostPathSize)) {
            append(p, drive);
            rest = dosPath + 2;
            if (*rest != '\\' && *rest != '/') append(p, "/");
        }
    }
    for (const char* c = rest; *c != 0; ++c) append(p, *c == '\\' ? "/" : c, 1);
    if (!p.fits) return false;

    // Walk the components; one missing with its exact case is replaced by the
    // single entry that matches it ignoring case. Once a component cannot be
    // found at all, the rest is kept as written.
    PathBuilder b{.text = out, .length = 0, .capacity = capacity, .fits = true};
    out[0] = 0;
    bool lost = false;
    const char* c = path;
    while (*c != 0) {
        if (*c == '/') {
            append(b, "/", 1);
            ++c;
            continue;
        }
        const char* end = std::strchr(c, '/');
        int length = end != nullptr ? static_cast<int>(end - c) : static_cast<int>(std::strlen(c));
        int before = b.length;
        append(b, c, length);
        if (!b.fits) return false;
        bool special = (length == 1 && c[0] == '.') || (length == 2 && c[0] == '.' && c[1] == '.');
        struct stat st;
        if (!lost && !special && lstat(out, &st) != 0) {
            out[before] = 0;
            char* match = paths.match;
            if (find_single_match(out, c, length, match, kHostPathSize)) {
                b.length = before;
                append(b, match);
                if (!b.fits) return false;
            } else {
                b.length = before;
                append(b, c, length);
                lost = true;
            }
        }
        c += length;
    }
    return b.fits;
}

bool host_wine_lookup(const char* dosPath, WineLookup* lookup) {
    if (!starts_with_drive_letter(dosPath)) return false;
    lookup->driveFound = wine_drive_folder(dosPath[0], lookup->tried, WineLookup::kSize);
    if (!wine_prefix(lookup->prefix, WineLookup::kSize)) lookup->prefix[0] = 0;
    if (!host_resolve_path(dosPath, lookup->tried, WineLookup::kSize)) lookup->tried[0] = 0;
    return true;
}

bool host_current_folder(char* out, int capacity) {
    return capacity > 0 && getcwd(out, static_cast<size_t>(capacity)) != nullptr;
}

}  // namespace qvn
