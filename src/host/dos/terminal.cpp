// The DOS host's terminal: the keyboard on IRQ 1, the screen that is the
// text memory, the messages through DOS and the process's end.
#include "host/terminal.h"

#include "console/key_queue.h"
#include "console/screen.h"
#include "host/dos/dos_host.h"
#include "host/dos/machine.h"

namespace qvn {

using namespace dos;

namespace {

// ---- The keyboard ----
// keyboard_irq (below) takes IRQ 1 while the CPU is in protected mode, the
// stub's hook (int9_hook) while it is in real mode for a call; both put
// the byte into the stub's ring, from which the main loop's wait takes it.

volatile bool keyboardTaken;
uint32_t savedInt9;  // the real-mode keyboard handler before ours, segment:offset

}  // namespace

}  // namespace qvn

// The keyboard handler: the byte from port 0x60, acknowledged on port
// 0x61, into the ring. The wrapper (entry.asm) has saved the registers and
// switched to the keyboard's own stack, and sends the end of interrupt.
// Before the editor takes the keyboard and after it gives it back, the
// byte is the BIOS's: false, and the wrapper hands the interrupt on.
extern "C" bool keyboard_irq() {
    using namespace qvn::dos;
    if (!qvn::keyboardTaken) return false;
    uint8_t byte = in_byte(0x60);
    // Bit 7 raised and lowered; the other bits, the speaker's among them,
    // stay as they were.
    uint8_t control = in_byte(0x61);
    out_byte(0x61, control | 0x80);
    out_byte(0x61, control);
    CallBlock* block = image_header.block;
    uint8_t next = static_cast<uint8_t>(block->keyHead + 1);
    if (next != block->keyTail) {  // a full ring drops the byte
        block->keyRing[block->keyHead] = byte;
        block->keyHead = next;
    }
    return true;
}

namespace qvn {

namespace {

// The real-mode keyboard handler, segment:offset, through DOS.
void set_real_mode_keyboard_handler(uint32_t handler) {
    RealCall set{};
    set.ds = static_cast<uint16_t>(handler >> 16);
    set.edx = handler & 0xFFFF;
    dos_function(0x2509, set);
}

}  // namespace

void host_start_keyboard() {
    RealCall r = dos_function(0x3509);
    savedInt9 = (static_cast<uint32_t>(r.es) << 16) | (r.ebx & 0xFFFF);
    CallBlock* block = image_header.block;
    disable_interrupts();
    block->keyHead = block->keyTail = 0;
    keyboardTaken = true;
    enable_interrupts();
    set_real_mode_keyboard_handler((image_header.stubSegment << 16) | block->int9Hook);
}

void host_stop_keyboard() {
    if (!keyboardTaken) return;
    set_real_mode_keyboard_handler(savedInt9);
    keyboardTaken = false;
}

void host_wait_for_keys(KeyQueue& queue) {
    CallBlock* block = image_header.block;
    for (;;) {
        disable_interrupts();
        bool took = false;
        while (block->keyTail != block->keyHead && key_queue_room(queue) > 0) {
            push_key_byte(queue, block->keyRing[block->keyTail]);
            block->keyTail = static_cast<uint8_t>(block->keyTail + 1);
            took = true;
        }
        if (took || key_queue_room(queue) == 0) {
            enable_interrupts();
            return;
        }
        wait_for_interrupt();
    }
}

// ---- The screen ----
// The painter's cells are the text memory: there is nothing to show. What
// the host does is the cursor's shape and the bell.

namespace {

bool cursorShapeSet;
CursorShape shownShape;
uint32_t bellsRung;
bool messageStarted;

void show_cursor_shape(CursorShape shape) {
    RealCall r{};
    r.eax = 0x0100;
    r.ecx = shape == CursorShape::Hidden ? 0x2000 : 0x0607;  // normal: the underline on scan lines 6 to 7
    interrupt(0x10, r);
    shownShape = shape;
    cursorShapeSet = true;
}

}  // namespace

void host_start_process() {}

// The editor paints text memory at 0xB8000 and sets no mode: it needs the
// 80 x 25 colour text mode in force.
void host_require_terminal() {
    RealCall r{};
    r.eax = 0x0F00;
    r = interrupt(0x10, r);
    uint8_t mode = r.eax & 0x7F;
    uint8_t columns = (r.eax >> 8) & 0xFF;
    uint8_t lastRow = peek_byte(0x484);  // 0 on a CGA: 25 rows
    if ((mode == 2 || mode == 3) && columns == 80 && (lastRow == 24 || lastRow == 0)) return;
    dos_write_text(2, "qvn_edit needs the 80 x 25 colour text mode (on DOS: MODE CO80).\n");
    dos_exit(1);
}

void host_present(TextScreen& s) {
    if (!cursorShapeSet || s.cursorShape != shownShape) show_cursor_shape(s.cursorShape);
    for (; bellsRung < s.bells; ++bellsRung) {
        RealCall r{};
        r.eax = 0x0E07;
        interrupt(0x10, r);
    }
    s.changedRows = 0;
}

bool host_screen_hidden() { return false; }

// The message screens go to standard output, as on the PC: DOS's console
// prints them from the cursor that clear_screen put at the top left.
void host_print_message(const char* text) {
    if (!messageStarted) {
        messageStarted = true;
        RealCall r{};
        r.eax = 0x0200;
        r.edx = static_cast<uint32_t>(((screen.cursorY - 1) << 8) | (screen.cursorX - 1));
        interrupt(0x10, r);
    }
    dos_write_text(1, text);
}

[[noreturn]] void host_exit(int status) { dos_exit(status); }

void dos::put_back_before_exit() {
    host_stop_keyboard();
    // The shape the editor asked for last (shutdown asks for the normal one);
    // nothing when it never changed it (--help).
    if (cursorShapeSet && screen.cursorShape != shownShape) show_cursor_shape(screen.cursorShape);
}

// The fault's line goes below what the editor drew: the cursor to the
// bottom row, from which the line scrolls the screen up.
void dos::restore_console_after_fault() {
    host_stop_keyboard();
    if (cursorShapeSet && !messageStarted) {
        RealCall r{};
        r.eax = 0x0200;
        r.edx = (kScreenRows - 1) << 8;
        interrupt(0x10, r);
    }
    show_cursor_shape(CursorShape::Normal);
}

}  // namespace qvn
