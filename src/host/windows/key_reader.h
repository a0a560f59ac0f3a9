// The key reader's handling of console input records, apart from the thread
// that reads them, so that it can be fed records directly.
#pragma once

#include <windows.h>

namespace qvn {

struct KeyReader {
    bool held[128];  // keys pressed and not yet released, by make code
};

// Passes a key record to keyboard_interrupt as its press or release byte. A
// lost focus releases every held key (their key-up records go to another
// window); a changed buffer size asks for a full redraw.
void handle_input_record(KeyReader& reader, const INPUT_RECORD& record);

}  // namespace qvn
