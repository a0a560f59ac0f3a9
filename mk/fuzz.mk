# The fuzz targets: clang-14 and libFuzzer, in a build folder of their own,
# built, given their seed corpora and run (all at once) for FUZZ_SECONDS.
#   make fuzz                       builds them and runs each for 30 s
#   make fuzz FUZZ_SECONDS=600      for ten minutes each
# The corpora live in $(FUZZ_BUILD)/corpus/<target> and are not committed.
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= clang++-14
FUZZ_SECONDS ?= 30
BUILD_FOLDERS += $(FUZZ_BUILD)

.PHONY: fuzz

fuzz: ## the fuzz targets in build-fuzz/, each run for FUZZ_SECONDS
	tools/packages.sh fuzz
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	$(FUZZ_BUILD)/fuzz_seeds $(FUZZ_BUILD)/seeds
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)
