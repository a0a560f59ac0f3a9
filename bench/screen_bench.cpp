// What one action costs on the screen: the bytes the real renderer sends to
// the terminal, and the CPU of the action with its paint and render against
// one write of the same bytes to /dev/null. And start-up with a full save
// folder, to the first painted frame.
//
// The editor runs in this process on a generated installation of 255 saves
// with 63-byte names; each action is done the way the main loop does it
// (the rule or edit, then the paint) and rendered as the host renders it
// (the rows marked changed) into a buffer. Each CPU figure times an action
// and its reverse (Down and Up, Right and Left, Enter and Escape, a scroll
// and the scroll back), so the screen ends as it started. The bytes of a scroll are set beside those
// `less` sends to scroll one line (measured with the latency, see
// process_bench.cpp); the byte goals are goals, not measured limits.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/navigation.h"
#include "editor/startup.h"
#include "editor/transitions.h"
#include "host/posix/terminal_output.h"
#include "savedata/edit_rules.h"
#include "savedata/save_list.h"
#include "savedata/stored_value.h"
#include "support/common/temp_install.h"

namespace qvn::bench {

namespace {

constexpr int kSaves = 255;
constexpr int kSaveNameLength = 63;
constexpr int kPerksPosition = 2;  // in the category menu

struct Session {
    test::TempInstall install;
    RenderState render;
    char out[kRenderBufferSize];
    int devNull = -1;
};

// 255 saves, each a small squad, named "NNN " and a text, 63 bytes in all.
Session& session() {
    static Session* s = [] {
        auto* made = new Session();
        savegen::Bytes save = savegen::generate(savegen::typical_save(3, true, 0, 11)).bytes;
        const std::string text = "Expedition log, the long road north past the broken bridge";
        for (int i = 0; i < kSaves; ++i) {
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, "%03d ", i);
            std::string name = prefix + text;
            name = name.substr(0, kSaveNameLength - 4) + ".sav";
            savegen::write_file(made->install.save_path(name), save);
        }
        made->devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (::chdir(made->install.root().c_str()) != 0) std::perror("chdir");
        return made;
    }();
    return *s;
}

// As the host renders: only the rows the console operations marked changed.
int render() {
    Session& s = session();
    int length = render_changed_rows(s.render, screen, screen.changedRows, s.out);
    screen.changedRows = 0;
    return length;
}

// A fresh start on the save list, shown on a fresh terminal.
bool to_save_list() {
    Session& s = session();
    close_open_save();
    if (!prepare_editor() || editor.entryCount != kSaves) return false;
    s.render = make_render_state(kScreenColumns, kScreenRows, false);
    render();
    return true;
}

int down() {
    move_down(*editor.current, editor.entryCount, editor.visibleRows);
    paint_list();
    return render();
}

int up() {
    move_up(*editor.current, editor.entryCount, editor.visibleRows);
    paint_list();
    return render();
}

int edit(bool (*operation)()) {
    if (operation()) {
        editor.lastDrawnSelection = -1;
        paint_list();
    }
    return render();
}

// The list moved back by one entry, the way it was before a Down scrolled it.
int unscroll() {
    editor.current->top -= 1;
    paint_list();
    return render();
}

int right() { return edit(increment_by_one); }
int left() { return edit(decrement_by_one); }

int enter() {
    descend();
    return render();
}

int escape() {
    climb();
    return render();
}

// The category menu of the first save's first character, "Perks" highlighted.
bool to_category_menu() {
    if (!to_save_list()) return false;
    enter();
    if (editor.mode != CharacterList) return false;
    enter();
    for (int i = 0; i < kPerksPosition; ++i) down();
    return editor.mode == CategoryMenu && selected_entry(editor.categoryMenuCursor) == kPerksPosition;
}

bool to_perks() {
    if (!to_category_menu()) return false;
    enter();
    return editor.mode == FieldList && editor.entryCount == 101;
}

// The highlight on the last row, so that the next Down scrolls the list.
bool to_last_row() {
    for (int i = 1; i < editor.visibleRows; ++i) down();
    return editor.current->row == editor.visibleRows && editor.current->top == 0;
}

bool to_save_list_last_row() { return to_save_list() && to_last_row(); }
bool to_perks_last_row() { return to_perks() && to_last_row(); }

struct ActionCase {
    const char* name;
    const char* shown;
    bool (*setUp)();
    int (*action)();
    int (*reverse)();
    double byteGoal;
    bool scrolls;  // compared with `less` scrolling one line
};

const ActionCase kActions[] = {
    {"down-save-list", "Down within the save list (63-byte names)", to_save_list, down, up, 160, false},
    {"down-scroll-save-list", "Down that scrolls the save list (63-byte names)", to_save_list_last_row, down, unscroll,
     250, true},
    {"down-perks", "Down within the Perks list", to_perks, down, up, 160, false},
    {"down-scroll-perks", "Down that scrolls the Perks list", to_perks_last_row, down, unscroll, 250, true},
    {"right-perks", "Right on a value (Perks list)", to_perks, right, left, 20, false},
    {"enter-perks", "Screen change, category menu to Perks", to_category_menu, enter, escape, 6000, false},
};

// The bytes of the action and of its reverse, once.
struct ActionBytes {
    std::string forward;
    std::string back;
};

bool record_bytes(const ActionCase& c, ActionBytes& bytes) {
    if (!c.setUp()) return false;
    Session& s = session();
    bytes.forward.assign(s.out, static_cast<size_t>(c.action()));
    bytes.back.assign(s.out, static_cast<size_t>(c.reverse()));
    return true;
}

void time_action(benchmark::State& state, const ActionCase& c) {
    ActionBytes bytes;
    if (!record_bytes(c, bytes)) {
        state.SkipWithError("the editor did not reach the screen");
        return;
    }
    int sent = 0;
    for (auto _ : state) {
        sent += c.action();
        sent += c.reverse();
    }
    benchmark::DoNotOptimize(sent);
    state.counters["bytes"] = static_cast<double>(bytes.forward.size());
    state.counters["reverse bytes"] = static_cast<double>(bytes.back.size());
}

bool write_all(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void time_writes(benchmark::State& state, const ActionCase& c) {
    ActionBytes bytes;
    if (!record_bytes(c, bytes)) {
        state.SkipWithError("the editor did not reach the screen");
        return;
    }
    int fd = session().devNull;
    bool ok = true;
    for (auto _ : state) {
        ok = write_all(fd, bytes.forward) && ok;
        ok = write_all(fd, bytes.back) && ok;
    }
    if (!ok) state.SkipWithError("cannot write to /dev/null");
}

void time_startup(benchmark::State& state) {
    Session& s = session();
    int bytes = 0;
    bool ok = true;
    for (auto _ : state) {
        close_open_save();
        ok = prepare_editor() && ok;
        s.render = make_render_state(kScreenColumns, kScreenRows, false);
        bytes = render();
    }
    if (!ok || saveNames.count != kSaves) {
        state.SkipWithError("the saves were not all listed");
        return;
    }
    state.counters["bytes"] = bytes;
}

// What any start-up must do here: list the folder and write the frame.
void time_startup_limit(benchmark::State& state) {
    Session& s = session();
    if (!to_save_list()) {
        state.SkipWithError("the saves were not all listed");
        return;
    }
    s.render = make_render_state(kScreenColumns, kScreenRows, false);
    std::string frame(s.out, static_cast<size_t>(render()));
    std::string folder = s.install.save_folder();
    int entries = 0;
    bool ok = true;
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            ok = false;
            break;
        }
        while (::readdir(dir) != nullptr) ++entries;
        ::closedir(dir);
        ok = write_all(s.devNull, frame) && ok;
    }
    benchmark::DoNotOptimize(entries);
    if (!ok) state.SkipWithError("cannot list the folder or write the frame");
}

}  // namespace

void register_screen_benchmarks(std::vector<TableRow>& rows) {
    for (const ActionCase& c : kActions) {
        std::string action = std::string("action/") + c.name;
        std::string writes = std::string("write/") + c.name;
        benchmark::RegisterBenchmark(action.c_str(), [&c](benchmark::State& s) { time_action(s, c); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(writes.c_str(), [&c](benchmark::State& s) { time_writes(s, c); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2)
            ->Repetitions(3);
        TableRow row{std::string("Bytes to the terminal, ") + c.shown,
                     "bytes",
                     counter_of(action, "bytes"),
                     Source{},
                     "",
                     0,
                     c.byteGoal};
        if (c.scrolls) {
            row.limit = counter_of("latency/key-to-update", "less bytes");
            row.limitName = "`less` scrolling one line";
        }
        rows.push_back(row);
    }
    // Each timed iteration is an action and its reverse: half is one action.
    for (const ActionCase& c : kActions) {
        std::string action = std::string("action/") + c.name;
        std::string writes = std::string("write/") + c.name;
        rows.push_back({std::string("CPU per action (paint + render), ") + c.shown, "µs", Source{action, "", 0.5e6, ""},
                        Source{writes, "", 0.5e6, ""}, "one write of its bytes to /dev/null", 0});
    }

    benchmark::RegisterBenchmark("startup/255-saves", time_startup)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.3)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("startup-limit/255-saves", time_startup_limit)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.3)
        ->Repetitions(3);
    rows.push_back({"Start-up to the first painted frame, 255 saves (list, sort, paint, render)", "µs",
                    time_of("startup/255-saves", 1e-6), time_of("startup-limit/255-saves", 1e-6),
                    "readdir of the folder + one write of the frame", 0});
}

}  // namespace qvn::bench
