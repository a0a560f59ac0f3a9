// The benchmark run: every benchmark, then the closing table.
//   qvn_bench [--data=FOLDER] [Google Benchmark flags]
// The generated files go to FOLDER (default "bench-data"), which is removed
// at the end. The exit status is 1 when a goal is missed or a figure could
// not be measured.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "summary.h"

int main(int argc, char** argv) {
    std::string data = "bench-data";
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--data=", 7) == 0) {
            data = argv[i] + 7;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
    if (!qvn::bench::set_data_folder(data)) return 2;

    std::vector<qvn::bench::TableRow> rows;
    qvn::bench::register_scan_benchmarks(rows);
    qvn::bench::register_screen_benchmarks(rows);
    qvn::bench::register_process_benchmarks(rows);

    qvn::bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int missed = qvn::bench::print_table(reporter, rows, stdout);
    std::printf("\n%s\n", missed == 0 ? "Every goal met." : (std::to_string(missed) + " goal(s) missed.").c_str());
    qvn::bench::remove_data_folder();
    benchmark::Shutdown();
    return missed == 0 ? 0 : 1;
}
