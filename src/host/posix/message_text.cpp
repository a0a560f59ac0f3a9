// The closing messages as plain text.
#include "host/posix/message_text.h"

#include <cstdint>

#include "host/common/cp437.h"

namespace qvn {

int message_unit(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    unsigned char c = bytes[0];
    *consumed = 1;
    if (c == '\n') {
        if (!crlf) {
            out[0] = '\n';
            return 1;
        }
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c >= 0x80) {
        // Printable UTF-8 passes; C1 controls (U+0080 to U+009F) and bytes
        // that are no valid UTF-8 show as the code-page-437 glyph of each byte.
        uint32_t codePoint = 0;
        int length = decode_utf8(bytes, &codePoint);
        if (length > 1 && codePoint >= 0xA0) {
            for (int i = 0; i < length; ++i) out[i] = s[i];
            *consumed = length;
            return length;
        }
    }
    return cp437_glyph_utf8(c, out);
}

int message_unit_ascii(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed) {
    int length = message_unit(s, crlf, out, consumed);
    if (static_cast<unsigned char>(out[0]) < 0x80) return length;
    out[0] = '?';
    return 1;
}

}  // namespace qvn
