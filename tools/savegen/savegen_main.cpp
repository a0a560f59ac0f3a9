// qvn_savegen: writes a synthetic save for the demo, the benchmarks and
// manual testing. No save of the real game is needed or used.
//
// Usage: qvn_savegen [options] OUTPUT
//   --characters N      a typical save of N characters, each a recruit with
//                       its value block (values at every catalogue offset)
//   --custom-names      ... each with a custom name (Kess, Orin, ...)
//   --size BYTES        ... with filler spread between the records up to
//                       BYTES (K and M suffixes allowed: 64K, 2M)
//   --record-flood SIZE SIZE bytes of back-to-back "CORE_rec_hm01" records
//                       and no anchor at all
//   --c-flood SIZE      SIZE bytes of 'C'
//   --anchor-flood SIZE "Current Attributes" every 200 bytes, "Modifiers"
//                       877 bytes before only one in ten, a record at the start
//   --describe FILE     the save as a text description, one item a line:
//                         # a comment
//                         filler zeros|text      (default zeros)
//                         seed N
//                         leading N              filler before the first record
//                         between N              filler after each record's value block
//                         size N                 pad with filler to N bytes
//                         cut N                  cut the file to N bytes
//                         record KIND NUMBER [options]   NUMBER "-" writes none
//                           name=TEXT            custom name (quote it to hold blanks)
//                           unterminated         no TAB after the custom name
//                           shared               no value block: the next one serves
//                           nomodifiers          "Current Attributes" without "Modifiers"
//                           gap=N                filler between record and value block
//                           typical              typical values at every catalogue offset
//                           value=OFFSET:VALUE   a value at anchor + OFFSET (repeatable)
//                           case=SEED            markers written in another letter case
//   --seed N            seed of the filler and the typical values (default 1)
//   --cut N             cut the written file to N bytes
// Prints the anchor of every record with one of its own, one a line.
//
// Example: qvn_savegen --characters 12 --custom-names --size 256K slot1.sav
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "savegen/savegen.h"

namespace {

using namespace qvn::savegen;

int usage(const char* message) {
    std::fprintf(stderr, "qvn_savegen: %s\n", message);
    std::fprintf(stderr,
                 "usage: qvn_savegen [--characters N [--custom-names] [--size BYTES] | --record-flood SIZE |\n"
                 "                    --c-flood SIZE | --anchor-flood SIZE | --describe FILE]\n"
                 "                   [--seed N] [--cut N] OUTPUT\n");
    return 2;
}

bool parse_size(const char* text, int64_t& value) { return parse_number(text, value) && value >= 0; }

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { Typical, RecordFlood, CFlood, AnchorFlood, Describe } mode = Mode::Typical;
    int64_t characters = 0, size = -1, flood = 0, cut = -1, seed = 1;
    bool customNames = false;
    const char* describe = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool hasValue = i + 1 < argc;
        auto value = [&](int64_t& into) { return hasValue && parse_size(argv[++i], into); };
        if (std::strcmp(a, "--characters") == 0) {
            if (!value(characters)) return usage("--characters needs a count");
        } else if (std::strcmp(a, "--custom-names") == 0) {
            customNames = true;
        } else if (std::strcmp(a, "--size") == 0) {
            if (!value(size)) return usage("--size needs a size");
        } else if (std::strcmp(a, "--record-flood") == 0) {
            mode = Mode::RecordFlood;
            if (!value(flood)) return usage("--record-flood needs a size");
        } else if (std::strcmp(a, "--c-flood") == 0) {
            mode = Mode::CFlood;
            if (!value(flood)) return usage("--c-flood needs a size");
        } else if (std::strcmp(a, "--anchor-flood") == 0) {
            mode = Mode::AnchorFlood;
            if (!value(flood)) return usage("--anchor-flood needs a size");
        } else if (std::strcmp(a, "--describe") == 0) {
            mode = Mode::Describe;
            if (!hasValue) return usage("--describe needs a file");
            describe = argv[++i];
        } else if (std::strcmp(a, "--seed") == 0) {
            if (!value(seed)) return usage("--seed needs a number");
        } else if (std::strcmp(a, "--cut") == 0) {
            if (!value(cut)) return usage("--cut needs a size");
        } else if (a[0] == '-' && a[1] == '-') {
            return usage("unknown option");
        } else if (output == nullptr) {
            output = a;
        } else {
            return usage("more than one output file");
        }
    }
    if (output == nullptr) return usage("no output file");

    Generated g;
    switch (mode) {
        case Mode::Typical: {
            SaveLayout layout =
                typical_save(static_cast<int>(characters), customNames, size, static_cast<uint64_t>(seed));
            layout.cutAt = cut;
            g = generate(layout);
            break;
        }
        case Mode::Describe: {
            std::ifstream in(describe, std::ios::binary);
            if (!in) return usage("cannot read the description file");
            std::stringstream text;
            text << in.rdbuf();
            SaveLayout layout;
            layout.seed = static_cast<uint64_t>(seed);
            std::string error;
            if (!parse_description(text.str(), layout, error)) return usage(error.c_str());
            if (cut >= 0) layout.cutAt = cut;
            g = generate(layout);
            break;
        }
        case Mode::RecordFlood: g.bytes = record_flood(flood); break;
        case Mode::CFlood: g.bytes = c_flood(flood); break;
        case Mode::AnchorFlood: g.bytes = anchor_flood(flood); break;
    }
    if (mode != Mode::Typical && mode != Mode::Describe && cut >= 0 && cut < static_cast<int64_t>(g.bytes.size())) {
        g.bytes.resize(static_cast<size_t>(cut));
    }
    if (!write_file(output, g.bytes)) {
        std::fprintf(stderr, "qvn_savegen: cannot write %s\n", output);
        return 1;
    }
    for (int64_t anchor : g.anchors) {
        if (anchor >= 0 && anchor < static_cast<int64_t>(g.bytes.size()))
            std::printf("%lld\n", static_cast<long long>(anchor));
    }
    return 0;
}
