# The fuzz targets: clang-14 and libFuzzer, in a build folder of their own.
#   make fuzz                       builds them and writes the seed corpora
#   make fuzz-run FUZZ_SECONDS=600  runs every target (at once) for that long
# The corpora live in $(FUZZ_BUILD)/corpus/<target> and are not committed.
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= clang++-14
FUZZ_SECONDS ?= 30

.PHONY: fuzz fuzz-run

fuzz:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	$(FUZZ_BUILD)/fuzz_seeds $(FUZZ_BUILD)/seeds

fuzz-run: fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)
