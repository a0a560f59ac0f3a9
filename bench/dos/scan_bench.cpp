// QVNBENCH.EXE: the DOS build's scan timed in DOS itself, against the
// limit of the same work: reading the same file in the same blocks and
// searching each block for a byte the file does not hold.
//   QVNBENCH ABSENT ROUNDS   (ABSENT a byte value in decimal)
// Takes the saves as the editor does (qvn_edit.cfg, the save folder) and
// for each one alternates ROUNDS scans and ROUNDS reads, so that both see
// the same machine. Times come from the BIOS tick (INT 1Ah, 1/18.2 s): a
// round lasts several ticks and the rounds are summed. Prints one line a
// save: "NAME SIZE CHARACTERS ROUNDS SCAN_TICKS READ_TICKS".
// Linked in place of src/main.cpp with the DOS host (mk/dos_test.mk).
#include <cstdio>
#include <cstring>

#include "host/dos/dos_host.h"
#include "host/dos/machine.h"
#include "host/files.h"
#include "savedata/save_list.h"
#include "savedata/save_opening.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"

namespace {

using namespace qvn;

// The reference reads as the windowed scan does: kScanReadLimit bytes a read.
unsigned char block[kScanReadLimit];

uint32_t bios_ticks() {
    dos::RealCall call{};
    call.eax = 0x0000;
    dos::RealCall out = dos::interrupt(0x1A, call);
    return (out.ecx & 0xFFFF) << 16 | (out.edx & 0xFFFF);
}

// The reference: the file read in the scan's blocks, each searched for
// `absent`; false when a read fails or the byte turns up.
bool read_and_search(int entry, int absent) {
    int error = 0;
    HostFile file = host_open_save(saveFolderPath, saveNames.hostNames[entry], &error);
    if (!is_open(file)) return false;
    bool clean = true;
    for (int64_t position = 0;; position += kScanReadLimit) {
        int64_t got = host_read_at(file, position, block, kScanReadLimit);
        if (got < 0) clean = false;
        if (got <= 0) break;
        if (std::memchr(block, absent, static_cast<size_t>(got)) != nullptr) clean = false;
    }
    host_close(file);
    return clean;
}

int number(const char* text) {
    int n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
    return n;
}

void print(const char* text) { dos::dos_write_text(1, text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        print("usage: QVNBENCH ABSENT ROUNDS\n");
        return 2;
    }
    int absent = number(argv[1]);
    int rounds = number(argv[2]);
    read_install_path();
    if (!list_saves(saveFolderPath)) {
        print("the save folder cannot be listed\n");
        return 1;
    }
    sort_save_names(saveNames.count);
    char line[160];
    for (int entry = 0; entry < saveNames.count; ++entry) {
        uint32_t scanTicks = 0, readTicks = 0;
        int found = -1;
        bool clean = true;
        for (int round = 0; round < rounds; ++round) {
            uint32_t start = bios_ticks();
            found = scan_characters(entry);
            uint32_t scanned = bios_ticks();
            clean = read_and_search(entry, absent) && clean;
            uint32_t read = bios_ticks();
            scanTicks += scanned - start;
            readTicks += read - scanned;
        }
        int64_t size = is_open(openSave) ? host_file_size(openSave) : -1;
        close_open_save();
        std::snprintf(line, sizeof line, "%s %lld %d %d %u %u%s\n", saveNames.names[entry],
                      static_cast<long long>(size), found, rounds, static_cast<unsigned>(scanTicks),
                      static_cast<unsigned>(readTicks), clean ? "" : " UNCLEAN");
        print(line);
    }
    return 0;
}
