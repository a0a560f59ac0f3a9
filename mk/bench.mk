# The benchmarks: a build of their own in $(BENCH_BUILD) with the
# benchmarks on, of the build type the packages ship (mk/install.mk), then
# one run that ends with the table of every figure beside the limit it was
# measured against in the same run.
#   make bench                                   everything (about twenty minutes)
#   make bench BENCH_FLAGS=--benchmark_filter=scan   some of it
# Missing Debian packages are installed first (tools/packages.sh bench).
# Warnings do not stop this build: optimising, GCC 12 warns falsely
# (-Wrestrict) inside std::string code that the tests' support uses.
BENCH_BUILD ?= build-bench
BENCH_DATA ?= $(BENCH_BUILD)/bench-data
BENCH_FLAGS ?=
BUILD_FOLDERS += $(BENCH_BUILD)

.PHONY: bench

bench: ## the benchmarks in build-bench/ and their table (BENCH_FLAGS=--benchmark_filter=...)
	tools/packages.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=$(SHIPPED_BUILD_TYPE) -DQVN_BENCH=ON -DQVN_TESTS=ON -DQVN_WERROR=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qvn_bench
	$(BENCH_BUILD)/bench/qvn_bench --data=$(BENCH_DATA) $(BENCH_FLAGS)
