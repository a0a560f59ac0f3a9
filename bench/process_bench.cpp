// The real qvn_edit, run in a pseudo-terminal by the tests' harness:
//  - idle: its CPU time (all threads, from /proc) while it sits
//    on the save list for five seconds, while a key is held (a kitty press
//    without release), and while a held key's auto-repeat events arrive 30
//    times a second, as a real kitty sends them; the goals are 0.0% of
//    one CPU (below 0.05%) without repeats and at most 0.1% with them;
//  - latency: from the write of a key's bytes to the arrival of the last
//    byte of the screen update it causes, for Down (the list scrolls) and
//    Right (a value is written and shown), against `less` scrolling one
//    line with j through the same harness, with the bytes each update takes;
//  - memory: its peak resident size (VmHWM) after it has scanned a 256 MiB
//    save, against the file's size plus 16 MiB;
//  - start-up in a terminal: from the start of the process to its first
//    frame shown, in a terminal that answers the device-attributes query as
//    xterm and mlterm do (a dozen fields), against `less` starting on a text
//    to its first screen, started in turn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "support/common/temp_install.h"
#include "support/posix/process_info.h"
#include "support/posix/pty_terminal.h"

namespace qvn::bench {

namespace {

using Clock = std::chrono::steady_clock;
using test::InputForm;
using test::Key;
using test::PtyTerminal;
using test::TerminalOptions;

constexpr double kIdleSeconds = 5.0;
constexpr double kIdleGoalPercent = 0.05;          // of one CPU: 0.0% to one decimal
constexpr double kIdleRepeatingGoalPercent = 0.1;  // of one CPU, with 30 repeats a second
constexpr double kRepeatsPerSecond = 30;
constexpr int kLatencySamples = 200;
constexpr double kDownGoal = 1.1;    // times less scrolling one line
constexpr double kRightGoal = 1.25;  // times less scrolling one line
constexpr int kQuietMs = 30;         // an update is over when nothing more comes for this long
constexpr int kLatencySaves = 255;
constexpr int64_t kBigSave = 256 * kMiB;
constexpr int64_t kMemoryAllowance = 16 * kMiB;
constexpr char kTitle[] = "Qorvane Saved Game Editor";

bool start_on_save_list(PtyTerminal& term, const test::TempInstall& install) {
    return term.start(install.root()) && term.wait_for_text(4, 1, kTitle) && term.wait_idle();
}

enum class Idle { Still, KeyHeld, KeyRepeating };

void time_idle(benchmark::State& state, Idle idle) {
    bool holdKey = idle != Idle::Still;
    test::TempInstall install;
    savegen::Bytes save = savegen::generate(savegen::typical_save(3, true, 0, 5)).bytes;
    for (const char* name : {"alpha.sav", "beta.sav", "gamma.sav"}) savegen::write_file(install.save_path(name), save);
    PtyTerminal term(TerminalOptions::for_form(InputForm::Kitty));
    if (!start_on_save_list(term, install)) {
        state.SkipWithError("qvn_edit did not show the save list");
        return;
    }
    if (holdKey) {
        term.press(Key::Down);  // no release: the main loop waits for it
        if (!term.wait_idle() || term.attribute(2, 3) != 0x30) {
            state.SkipWithError("the held Down did not move the highlight");
            return;
        }
    }
    test::CpuUse use;
    for (auto _ : state) {
        use = idle == Idle::KeyRepeating
                  ? term.cpu_use_over(kIdleSeconds, test::kitty_key_repeat(Key::Down), kRepeatsPerSecond)
                  : term.cpu_use_over(kIdleSeconds);
        state.SetIterationTime(use.wallSeconds);
    }
    if (idle == Idle::KeyRepeating && term.attribute(2, 3) != 0x30) {
        state.SkipWithError("the repeats moved the highlight: a held key acts once");
        return;
    }
    if (holdKey) term.release(Key::Down);
    term.tap(Key::Escape);
    term.wait_exit();
    if (use.cpuSeconds < 0) {
        state.SkipWithError("cannot read the program's CPU time");
        return;
    }
    state.counters["cpu ms"] = use.cpuSeconds * 1e3;
    state.counters["cpu %"] = 100.0 * use.cpuSeconds / use.wallSeconds;
}

// Sends a key's bytes; returns the microseconds from the write to the
// arrival of the last byte of the update it caused (nothing more for
// kQuietMs after it), or -1 when nothing came; *bytes gets the update's size.
double key_to_update(PtyTerminal& term, const std::string& key, size_t* bytes, double* firstMicros = nullptr) {
    size_t before = term.output().size();
    auto start = Clock::now();
    term.send(key);
    auto last = start;
    bool any = false;
    while (term.pump(any ? kQuietMs : 2000)) {
        last = Clock::now();
        if (!any && firstMicros != nullptr)
            *firstMicros = std::chrono::duration<double, std::micro>(last - start).count();
        any = true;
    }
    *bytes = term.output().size() - before;
    return any ? std::chrono::duration<double, std::micro>(last - start).count() : -1;
}

bool start_with_saves(PtyTerminal& term, const test::TempInstall& install) {
    savegen::Bytes save = savegen::generate(savegen::typical_save(3, true, 0, 5)).bytes;
    for (int i = 0; i < kLatencySaves; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "save%03d.sav", i);
        if (!savegen::write_file(install.save_path(name), save)) return false;
    }
    return start_on_save_list(term, install);
}

// qvn_edit with the highlight on the last row of a list of 255 saves: every
// Down scrolls it.
bool ready_for_down(PtyTerminal& term, const test::TempInstall& install) {
    if (!start_with_saves(term, install)) return false;
    for (int i = 0; i < 22; ++i) term.tap(Key::Down);
    return term.attribute(2, 24) == 0x30;
}

// qvn_edit on the Perks list: each Right writes a value and shows it.
bool ready_for_right(PtyTerminal& term, const test::TempInstall& install) {
    if (!start_with_saves(term, install)) return false;
    term.tap(Key::Enter);  // the character list
    term.tap(Key::Enter);  // the category menu
    term.tap(Key::Down);
    term.tap(Key::Down);
    term.tap(Key::Enter);  // Perks
    return term.attribute(40, 2) == 0x30;
}

// less showing a long text.
bool ready_for_less(PtyTerminal& term, const test::TempInstall& install) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the text that less shows\n";
    std::string path = install.root() + "/text.txt";
    return savegen::write_file(path, savegen::Bytes(text.begin(), text.end())) && term.start(install.root()) &&
           term.wait_for_text(1, 1, "line 0 ") && term.wait_idle();
}

struct Samples {
    std::vector<double> micros;
    std::vector<double> bytes;
    void add(double time, size_t size) {
        micros.push_back(time);
        bytes.push_back(static_cast<double>(size));
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The three programs run side by side, and their samples are taken in turn,
// so that whatever else the machine does meets them all alike.
void time_latency(benchmark::State& state) {
    test::TempInstall downInstall, rightInstall, lessInstall;
    PtyTerminal down;
    PtyTerminal right;
    TerminalOptions lessOptions;
    lessOptions.program = "/usr/bin/less";
    lessOptions.arguments = {lessInstall.root() + "/text.txt"};
    PtyTerminal less(lessOptions);
    if (!ready_for_down(down, downInstall) || !ready_for_right(right, rightInstall)) {
        state.SkipWithError("qvn_edit did not reach its screen");
        return;
    }
    if (!ready_for_less(less, lessInstall)) {
        state.SkipWithError("less did not show the text");
        return;
    }
    // j scrolls less one line; a cursor key would also be echoed at its prompt.
    const std::string lessDown = "j";
    const std::string editorDown = test::legacy_key_press(Key::Down);
    const std::string editorRight = test::legacy_key_press(Key::Right);
    Samples downSamples, rightSamples, lessSamples;
    std::vector<double> downFirst, rightFirst, lessFirst;  // to the first byte of the update
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kLatencySamples; ++i) {
            size_t bytes[3] = {};
            double first[3] = {};
            double times[3] = {key_to_update(less, lessDown, &bytes[0], &first[0]),
                               key_to_update(down, editorDown, &bytes[1], &first[1]),
                               key_to_update(right, editorRight, &bytes[2], &first[2])};
            lessFirst.push_back(first[0]);
            downFirst.push_back(first[1]);
            rightFirst.push_back(first[2]);
            if (times[0] < 0 || times[1] < 0 || times[2] < 0) {
                state.SkipWithError("a key press changed nothing on the screen");
                return;
            }
            lessSamples.add(times[0], bytes[0]);
            downSamples.add(times[1], bytes[1]);
            rightSamples.add(times[2], bytes[2]);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (less.text(1, 1, 8) != "line " + std::to_string(kLatencySamples)) {
        state.SkipWithError(("less did not scroll line by line: the top line is " + less.text(1, 1, 20)).c_str());
        return;
    }
    state.counters["down us"] = median(downSamples.micros);
    state.counters["right us"] = median(rightSamples.micros);
    state.counters["less us"] = median(lessSamples.micros);
    state.counters["down least us"] = least(downSamples.micros);
    state.counters["right least us"] = least(rightSamples.micros);
    state.counters["less least us"] = least(lessSamples.micros);
    state.counters["down first us"] = median(downFirst);
    state.counters["right first us"] = median(rightFirst);
    state.counters["less first us"] = median(lessFirst);
    state.counters["down bytes"] = median(downSamples.bytes);
    state.counters["right bytes"] = median(rightSamples.bytes);
    state.counters["less bytes"] = median(lessSamples.bytes);
    less.send("q");
    for (PtyTerminal* editor : {&down, &right}) {
        for (int i = 0; i < 4 && !editor->exited(); ++i) editor->tap(Key::Escape);
    }
}

constexpr int kStartupSamples = 20;

// From the start of the process until `shown` holds, then the program is
// ended by `quit`; -1 when it never held.
template <typename Shown>
double start_to_screen(const TerminalOptions& options, const std::string& folder, Shown shown,
                       const std::string& quit) {
    PtyTerminal term(options);
    auto start = Clock::now();
    if (!term.start(folder) || !term.wait_until([&] { return shown(term); })) return -1;
    double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    term.send(quit);
    term.wait_exit();
    return micros;
}

void time_terminal_startup(benchmark::State& state) {
    test::TempInstall install;
    savegen::Bytes save = savegen::generate(savegen::typical_save(3, true, 0, 5)).bytes;
    for (const char* name : {"alpha.sav", "beta.sav", "gamma.sav"}) savegen::write_file(install.save_path(name), save);
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + " of the text that less shows\n";
    savegen::write_file(install.root() + "/text.txt", savegen::Bytes(text.begin(), text.end()));
    TerminalOptions xterm;
    xterm.attributesAnswer = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    TerminalOptions mlterm;
    mlterm.attributesAnswer = "\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
    TerminalOptions lessOptions;
    lessOptions.program = "/usr/bin/less";
    lessOptions.arguments = {install.root() + "/text.txt"};
    auto editorShown = [](const PtyTerminal& t) { return t.text(4, 1, sizeof kTitle - 1) == kTitle; };
    auto lessShown = [](const PtyTerminal& t) { return t.text(1, 1, 7) == "line 0 "; };
    std::vector<double> xtermMicros, mltermMicros, lessMicros;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kStartupSamples; ++i) {
            double times[3] = {start_to_screen(lessOptions, install.root(), lessShown, "q"),
                               start_to_screen(xterm, install.root(), editorShown, "\x1b"),
                               start_to_screen(mlterm, install.root(), editorShown, "\x1b")};
            if (times[0] < 0 || times[1] < 0 || times[2] < 0) {
                state.SkipWithError("a program did not show its first screen");
                return;
            }
            lessMicros.push_back(times[0]);
            xtermMicros.push_back(times[1]);
            mltermMicros.push_back(times[2]);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["xterm us"] = median(xtermMicros);
    state.counters["mlterm us"] = median(mltermMicros);
    state.counters["less us"] = median(lessMicros);
}

void time_memory(benchmark::State& state) {
    test::TempInstall install;
    std::string path = install.save_path("big.sav");
    {
        savegen::Bytes bytes = savegen::generate(savegen::typical_save(40, true, kBigSave, 3)).bytes;
        if (!savegen::write_file(path, bytes)) {
            state.SkipWithError("cannot write the save");
            return;
        }
    }
    warm_file(path);
    double size = static_cast<double>(file_size(path));
    PtyTerminal term(TerminalOptions::for_form(InputForm::Kitty));
    if (!start_on_save_list(term, install)) {
        state.SkipWithError("qvn_edit did not show the save list");
        return;
    }
    double peak = -1;
    for (auto _ : state) {
        auto start = Clock::now();
        term.tap(Key::Enter);
        bool listed = term.wait_until([&term] { return term.text(3, 2, 8) != "Scanning" && !term.blank(2, 2); }, 60000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        peak = listed ? static_cast<double>(test::process_memory(term.pid()).peakResidentKiB) * 1024.0 : -1;
    }
    term.tap(Key::Escape);
    term.tap(Key::Escape);
    term.wait_exit();
    if (peak < 0) {
        state.SkipWithError("the character list did not appear");
        return;
    }
    state.counters["peak MiB"] = peak / static_cast<double>(kMiB);
    state.counters["limit MiB"] = (size + static_cast<double>(kMemoryAllowance)) / static_cast<double>(kMiB);
}

}  // namespace

void register_process_benchmarks(std::vector<TableRow>& rows) {
    benchmark::RegisterBenchmark("idle/save-list", [](benchmark::State& s) { time_idle(s, Idle::Still); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("idle/key-held", [](benchmark::State& s) { time_idle(s, Idle::KeyHeld); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("idle/key-repeating", [](benchmark::State& s) { time_idle(s, Idle::KeyRepeating); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("latency/key-to-update", time_latency)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("memory/scan-256M", time_memory)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("startup/in-terminal", time_terminal_startup)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();

    const struct {
        const char* benchmark;
        const char* shown;
        double goal;
    } idleRows[] = {
        {"idle/save-list", "Idle CPU of qvn_edit, 5 s on the save list", kIdleGoalPercent},
        {"idle/key-held", "Idle CPU of qvn_edit, 5 s with Down held (kitty press, no repeats)", kIdleGoalPercent},
        {"idle/key-repeating", "Idle CPU of qvn_edit, 5 s with Down held and 30 kitty repeat events a second",
         kIdleRepeatingGoalPercent},
    };
    for (const auto& idle : idleRows) {
        rows.push_back({idle.shown, "% of a CPU", counter_of(idle.benchmark, "cpu %"), Source{}, "", 0, idle.goal});
    }
    // A Right does work that less does not (it reads the value, looks at
    // the save's identity, writes four bytes and reads the shown values
    // back for the repaint): its goal allows for that.
    const std::string latency = "latency/key-to-update";
    const std::string samples = " (median of " + std::to_string(kLatencySamples) + ")";
    rows.push_back({"Key to screen update, Down that scrolls the save list" + samples, "µs",
                    median_with_least(latency, "down us", "down least us"),
                    median_with_least(latency, "less us", "less least us"),
                    "`less` scrolling one line with j, same harness, samples taken in turn", kDownGoal});
    rows.push_back({"Key to screen update, Right on a Perks value, written and shown" + samples, "µs",
                    median_with_least(latency, "right us", "right least us"),
                    median_with_least(latency, "less us", "less least us"),
                    "`less` scrolling one line with j, same harness, samples taken in turn", kRightGoal});
    for (const char* terminal : {"xterm", "mlterm"}) {
        rows.push_back({std::string("Start-up to the first frame in a terminal answering as ") + terminal +
                            " does (a dozen fields; median of 20)",
                        "µs", counter_of("startup/in-terminal", std::string(terminal) + " us"),
                        counter_of("startup/in-terminal", "less us"),
                        "`less` starting on a text to its first screen, same harness, started in turn", 2});
    }
    rows.push_back({"Peak resident memory of qvn_edit scanning a 256 MiB save", "MiB",
                    counter_of("memory/scan-256M", "peak MiB"), counter_of("memory/scan-256M", "limit MiB"),
                    "(goal: the file size + 16 MiB)", 1});
}

}  // namespace qvn::bench
