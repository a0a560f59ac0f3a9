// Code points read from UTF-16 and from UTF-8, and a writer that counts
// what it could not store (so a caller can tell the text was cut).
#include "host/windows/wide_text.h"

#include <cstdint>

#include "host/common/cp437.h"

namespace qvn {

namespace {

// The code point at text[*i], combining a surrogate pair; a lone surrogate
// stands for itself. Advances *i.
uint32_t next_code_point(const wchar_t* text, int* i) {
    uint32_t unit = static_cast<uint16_t>(text[*i]);
    ++*i;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = static_cast<uint16_t>(text[*i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return unit;
}

// Decodes one sequence at s into *codePoint; returns its length or 0 when it
// is invalid. A surrogate in its three-byte form (ED A0..BF xx), which
// UTF-8 proper refuses, is taken too: it is how a lone surrogate of a
// Windows name is written.
int decode_sequence(const unsigned char* s, uint32_t* codePoint) {
    int length = decode_utf8(s, codePoint);
    if (length != 0) return length;
    if (s[0] == 0xED && s[1] >= 0xA0 && s[1] <= 0xBF && (s[2] & 0xC0) == 0x80) {
        *codePoint = 0xD000 | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        return 3;
    }
    return 0;
}

struct ByteWriter {
    char* out;
    int capacity;
    int length;
};

void put(ByteWriter& w, uint32_t byte) {
    if (w.length + 1 < w.capacity) w.out[w.length] = static_cast<char>(byte);
    ++w.length;
}

int finish(ByteWriter& w) {
    if (w.capacity > 0) w.out[w.length < w.capacity ? w.length : w.capacity - 1] = 0;
    return w.length;
}

}  // namespace

int wide_to_utf8(const wchar_t* text, char* out, int capacity) {
    ByteWriter w{out, capacity, 0};
    int i = 0;
    while (text[i] != 0) {
        uint32_t c = next_code_point(text, &i);
        if (c < 0x80) {
            put(w, c);
        } else if (c < 0x800) {
            put(w, 0xC0 | (c >> 6));
            put(w, 0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(w, 0xE0 | (c >> 12));
            put(w, 0x80 | ((c >> 6) & 0x3F));
            put(w, 0x80 | (c & 0x3F));
        } else {
            put(w, 0xF0 | (c >> 18));
            put(w, 0x80 | ((c >> 12) & 0x3F));
            put(w, 0x80 | ((c >> 6) & 0x3F));
            put(w, 0x80 | (c & 0x3F));
        }
    }
    return finish(w);
}

int utf8_to_wide(const char* text, wchar_t* out, int capacity) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int length = 0;
    auto put_unit = [&](uint32_t unit) {
        if (length + 1 < capacity) out[length] = static_cast<wchar_t>(unit);
        ++length;
    };
    while (*s != 0) {
        uint32_t c = 0;
        int n = decode_sequence(s, &c);
        if (n == 0) {
            if (capacity > 0) out[0] = 0;
            return -1;
        }
        s += n;
        if (c >= 0x10000) {
            put_unit(0xD800 + ((c - 0x10000) >> 10));
            put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put_unit(c);
        }
    }
    if (capacity > 0) out[length < capacity ? length : capacity - 1] = 0;
    return length;
}

bool is_utf8_text(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        uint32_t c = 0;
        int n = decode_sequence(s, &c);
        if (n == 0) return false;
        s += n;
    }
    return true;
}

int wide_to_cp437(const wchar_t* text, char* out, int capacity) {
    ByteWriter w{out, capacity, 0};
    int i = 0;
    while (text[i] != 0) {
        uint32_t c = next_code_point(text, &i);
        int byte = (c >= 0xD800 && c <= 0xDFFF) ? -1 : cp437_from_unicode(c);
        put(w, byte > 0 ? static_cast<uint32_t>(byte) : '?');
    }
    return finish(w);
}

}  // namespace qvn
