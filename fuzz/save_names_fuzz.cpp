// Fuzz target: the save listing's handling of names.
//
// The input is up to eight names, separated by zero bytes. Each name, any
// bytes at all, goes through the UTF-8 to code page 437 conversion (with a
// roomy and with a short buffer) and the plain short upper-case name rule,
// both compared with reference versions written out here. Then every name
// that can be a file name becomes a real file (or folder) in a scratch
// folder, the folder is listed with list_saves, and each listed entry must
// be exactly one of them: its shown name the reference conversion, accepted
// exactly when that ends in ".sav" and fits the tables, its host name the
// real one, which opens that very file. Last, the sort must give the order
// of the reference sort, every host name with its shown name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/common/cp437.h"
#include "host/common/short_name.h"
#include "host/files.h"
#include "reference_order.h"
#include "savedata/save_list.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& name, const std::string& got = "",
                       const std::string& want = "") {
    std::fprintf(stderr, "save names: %s\n  name:", what);
    for (unsigned char c : name) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n  got:");
    for (unsigned char c : got) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n  want:");
    for (unsigned char c : want) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// ---- Reference conversion --------------------------------------------------

// The length of the well-formed UTF-8 sequence at s[i], or 0 (the table of
// well-formed byte sequences of the Unicode standard).
int well_formed_length(const std::string& s, size_t i, uint32_t& codePoint) {
    auto byte = [&](size_t k) -> int { return k < s.size() ? static_cast<unsigned char>(s[k]) : -1; };
    auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
    int b0 = byte(i);
    if (in(b0, 0x00, 0x7F)) {
        codePoint = static_cast<uint32_t>(b0);
        return 1;
    }
    int b1 = byte(i + 1), b2 = byte(i + 2), b3 = byte(i + 3);
    bool two = in(b0, 0xC2, 0xDF) && in(b1, 0x80, 0xBF);
    bool three = (b0 == 0xE0 && in(b1, 0xA0, 0xBF)) || (in(b0, 0xE1, 0xEC) && in(b1, 0x80, 0xBF)) ||
                 (b0 == 0xED && in(b1, 0x80, 0x9F)) || (in(b0, 0xEE, 0xEF) && in(b1, 0x80, 0xBF));
    bool four = (b0 == 0xF0 && in(b1, 0x90, 0xBF)) || (in(b0, 0xF1, 0xF3) && in(b1, 0x80, 0xBF)) ||
                (b0 == 0xF4 && in(b1, 0x80, 0x8F));
    if (two) {
        codePoint = static_cast<uint32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        return 2;
    }
    if (three && in(b2, 0x80, 0xBF)) {
        codePoint = static_cast<uint32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
        return 3;
    }
    if (four && in(b2, 0x80, 0xBF) && in(b3, 0x80, 0xBF)) {
        codePoint = static_cast<uint32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
        return 4;
    }
    return 0;
}

// The code page 437 byte of a code point: ASCII stands for itself, anything
// else is looked up among the glyphs (the first byte that shows it); '?'
// when no byte does.
char cp437_byte(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<char>(codePoint);
    static std::map<uint32_t, int> byGlyph = [] {
        std::map<uint32_t, int> m;
        for (int b = 255; b >= 1; --b) m[qvn::kCp437ToUnicode[b]] = b;
        return m;
    }();
    auto it = byGlyph.find(codePoint);
    return it == byGlyph.end() ? '?' : static_cast<char>(it->second);
}

std::string reference_cp437(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        uint32_t c = 0;
        int n = well_formed_length(name, i, c);
        if (n == 0) {
            out.push_back('?');  // each byte of a broken sequence
            i += 1;
        } else {
            out.push_back(cp437_byte(c));
            i += static_cast<size_t>(n);
        }
    }
    return out;
}

// ---- Reference short-name rule --------------------------------------------

bool short_name_char(unsigned char c) {
    static const char kOthers[] = "!#$%&'()-@^_`{}~";
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr(kOthers, c) != nullptr);
}

bool reference_plain_short(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string::npos && (extension.empty() || extension.size() > 3)) return false;
    for (unsigned char c : base + extension) {
        if (!short_name_char(c)) return false;  // a second dot too
    }
    return true;
}

std::string reference_reported(const std::string& hostName) {
    std::string reported = reference_cp437(hostName);
    if (reference_plain_short(reported)) {
        for (char& c : reported) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
    }
    return reported;
}

// ---- The pure routines -----------------------------------------------------

void check_conversion(const std::string& name, int shortCapacity) {
    std::string want = reference_cp437(name);
    // Every character becomes one byte at most: a buffer one longer than
    // the name always holds the whole conversion.
    std::vector<char> out(name.size() + 1);
    int needed = qvn::utf8_to_cp437(name.c_str(), out.data(), static_cast<int>(out.size()));
    if (needed != static_cast<int>(want.size()))
        fail("conversion length", name, std::to_string(needed), std::to_string(want.size()));
    if (std::string(out.data()) != want) fail("conversion", name, out.data(), want);

    // A short buffer holds the start of the same text, always terminated.
    char small[64];
    std::memset(small, 0x55, sizeof small);
    int again = qvn::utf8_to_cp437(name.c_str(), small, shortCapacity);
    if (again != needed) fail("conversion length with a short buffer", name);
    if (shortCapacity > 0) {
        size_t kept =
            want.size() < static_cast<size_t>(shortCapacity - 1) ? want.size() : static_cast<size_t>(shortCapacity - 1);
        if (std::memchr(small, 0, static_cast<size_t>(shortCapacity)) == nullptr)
            fail("short buffer not terminated", name);
        if (std::string(small, std::strlen(small)) != want.substr(0, kept))
            fail("short buffer", name, small, want.substr(0, kept));
    }
    for (int i = shortCapacity; i < static_cast<int>(sizeof small); ++i) {
        if (small[i] != 0x55) fail("wrote past the short buffer", name);
    }

    bool plain = qvn::is_plain_short_name(want.c_str());
    if (plain != reference_plain_short(want)) fail("plain short name rule", want, plain ? "short" : "long");
    std::string lowered = want;
    if (qvn::lower_plain_short_name(lowered.data()) != plain) fail("lowering disagrees with the rule", want);
    std::string reported = reference_reported(name);
    if (std::string(lowered.c_str()) != reported) fail("lowered name", name, lowered.c_str(), reported);
}

// ---- The real listing --------------------------------------------------------

std::string scratch_folder() {
    static std::string folder = [] {
        const char* base =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/qvn-fuzz-names-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string made = pattern;
        std::atexit([] { rmdir(made.c_str()); });
        return pattern;
    }();
    return folder;
}

void empty_folder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) std::abort();
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    for (const std::string& n : names) {
        std::string path = folder + "/" + n;
        if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
}

struct Made {
    bool folder;
    ino_t inode;
};

struct Listed {
    std::string name;
    std::string host;
};

void check_listing(const std::vector<std::string>& names) {
    std::string folder = scratch_folder();
    empty_folder(folder);
    std::map<std::string, Made> made;
    for (const std::string& n : names) {
        if (n.empty() || n == "." || n == ".." || n.size() > 255 || n.find('/') != std::string::npos) continue;
        if (made.count(n) != 0) continue;
        std::string path = folder + "/" + n;
        bool asFolder = (static_cast<unsigned char>(n.back()) & 3) == 3;
        if (asFolder) {
            if (mkdir(path.c_str(), 0700) != 0) continue;
        } else {
            int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) continue;
            close(fd);
        }
        struct stat st;
        if (stat(path.c_str(), &st) != 0) std::abort();
        made[n] = Made{asFolder, st.st_ino};
    }

    // The folder as the editor forms it: ending in a backslash.
    std::string dosFolder = folder + "\\";
    if (!qvn::list_saves(dosFolder.c_str())) fail("folder could not be listed", folder);
    size_t accepted = 0;
    for (const auto& [host, what] : made) {
        std::string reported = reference_reported(host);
        bool fits = reported.size() < static_cast<size_t>(qvn::kSaveNameSize) &&
                    dosFolder.size() + reported.size() < static_cast<size_t>(qvn::kPathSize);
        if (reported.size() >= 4 && reported.compare(reported.size() - 4, 4, ".sav") == 0 && fits) ++accepted;
    }
    if (static_cast<size_t>(qvn::saveNames.count) != accepted) {
        fail("number of saves listed", names.empty() ? "" : names[0], std::to_string(qvn::saveNames.count),
             std::to_string(accepted));
    }

    std::vector<Listed> listed;
    std::map<std::string, int> seen;
    for (int i = 0; i < qvn::saveNames.count; ++i) {
        std::string name = qvn::saveNames.names[i];
        std::string host = qvn::saveNames.hostNames[i];
        auto it = made.find(host);
        if (it == made.end()) fail("listed a host name that was never made", host);
        if (++seen[host] > 1) fail("listed a file twice", host);
        if (name != reference_reported(host)) fail("shown name of a listed save", host, name, reference_reported(host));
        listed.push_back({name, host});

        // The host name opens the very file that was listed; a folder is refused.
        int error = 0;
        qvn::HostFile f = qvn::host_open_save(dosFolder.c_str(), host.c_str(), &error);
        if (it->second.folder) {
            if (qvn::is_open(f)) fail("a folder opened as a save", host);
        } else {
            if (!qvn::is_open(f)) fail("a listed save does not open", host, qvn::host_error_text(error));
            struct stat st;
            if (fstat(static_cast<int>(f.handle), &st) != 0 || st.st_ino != it->second.inode) {
                fail("a listed save opened another file", host);
            }
            qvn::host_close(f);
        }
    }

    qvn::fuzz::reference_sort(listed);
    qvn::sort_save_names(qvn::saveNames.count);
    for (int i = 0; i < qvn::saveNames.count; ++i) {
        if (listed[static_cast<size_t>(i)].name != qvn::saveNames.names[i] ||
            listed[static_cast<size_t>(i)].host != qvn::saveNames.hostNames[i]) {
            fail("sorted save list", qvn::saveNames.hostNames[i], qvn::saveNames.names[i],
                 listed[static_cast<size_t>(i)].name);
        }
    }
    empty_folder(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    std::string current;
    for (size_t i = 0; i < size && names.size() < 8; ++i) {
        if (data[i] == 0) {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (names.size() < 8) names.push_back(current);
    for (const std::string& n : names) check_conversion(n, static_cast<int>(n.size() % 20));
    check_listing(names);
    return 0;
}
