// The real qvn_edit, run in a pseudo-terminal by the tests' harness:
//  - idle: its CPU time (all threads, from /proc/<pid>/stat) while it sits
//    on the save list for five seconds, and while a key is held (a kitty
//    press without release) for five seconds, against 1% of the wall time;
//  - memory: its peak resident size (VmHWM) after it has scanned a 256 MiB
//    save, against the file's size plus 16 MiB.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "support/pty_terminal.h"
#include "support/temp_install.h"

namespace qvn::bench {

namespace {

using Clock = std::chrono::steady_clock;
using test::InputForm;
using test::Key;
using test::PtyTerminal;
using test::TerminalOptions;

constexpr double kIdleSeconds = 5.0;
constexpr double kIdleShare = 0.01;  // of one CPU
constexpr int64_t kBigSave = 256 * kMiB;
constexpr int64_t kMemoryAllowance = 16 * kMiB;
constexpr char kTitle[] = "Qorvane Saved Game Editor";

// User plus system time of the whole process, all threads, in seconds; -1
// when it cannot be read.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    // After the name: state (3), then fields 4 to 13, then utime (14), stime (15).
    std::string field;
    for (int i = 3; i <= 13; ++i) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The peak resident size in bytes (VmHWM), or -1.
double peak_resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    return -1;
}

// Lets the program run for `seconds`, reading what it writes; returns the
// CPU it used meanwhile, or -1.
double cpu_over(PtyTerminal& term, double seconds, double* wallSeconds) {
    double before = process_cpu_seconds(term.pid());
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && !term.exited()) term.pump(100);
    double after = process_cpu_seconds(term.pid());
    *wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (term.exited() || before < 0 || after < 0) return -1;
    return after - before;
}

bool start_on_save_list(PtyTerminal& term, const test::TempInstall& install) {
    return term.start(install.root()) && term.wait_for_text(4, 1, kTitle) && term.wait_idle();
}

void time_idle(benchmark::State& state, bool holdKey) {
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
    double cpu = -1, wall = 0;
    for (auto _ : state) {
        cpu = cpu_over(term, kIdleSeconds, &wall);
        state.SetIterationTime(wall);
    }
    if (holdKey) term.release(Key::Down);
    term.tap(Key::Escape);
    term.wait_exit();
    if (cpu < 0) {
        state.SkipWithError("cannot read the program's CPU time");
        return;
    }
    state.counters["cpu ms"] = cpu * 1e3;
    state.counters["limit ms"] = kIdleShare * wall * 1e3;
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
        bool listed = term.wait_until(
            [&term] { return term.text(3, 2, 8) != "Scanning" && !term.blank(2, 2); }, 60000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        peak = listed ? peak_resident_bytes(term.pid()) : -1;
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
    benchmark::RegisterBenchmark("idle/save-list", [](benchmark::State& s) { time_idle(s, false); })
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("idle/key-held", [](benchmark::State& s) { time_idle(s, true); })
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("memory/scan-256M", time_memory)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

    rows.push_back({"Idle CPU of qvn_edit, 5 s on the save list", "ms", counter_of("idle/save-list", "cpu ms"),
                    counter_of("idle/save-list", "limit ms"), "(1% of one CPU)", 1});
    rows.push_back({"Idle CPU of qvn_edit, 5 s with Down held (kitty press)", "ms",
                    counter_of("idle/key-held", "cpu ms"), counter_of("idle/key-held", "limit ms"),
                    "(1% of one CPU)", 1});
    rows.push_back({"Peak resident memory of qvn_edit scanning a 256 MiB save", "MiB",
                    counter_of("memory/scan-256M", "peak MiB"), counter_of("memory/scan-256M", "limit MiB"),
                    "(file size + 16 MiB)", 1});
}

}  // namespace qvn::bench
