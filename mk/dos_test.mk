# The real QVN_EDIT.EXE (make dos) in DOSBox on a private Xvfb display,
# driven by real key-down and key-up events and read back as text cells
# (tests/dos/run.sh); and the DOS build measured in DOSBox (make
# bench-dos: bench/dos/). Each installs what it misses first
# (tools/packages.sh, as root).
DOS_TEST_DIR ?= build-dos-test
DOS_BENCH_DIR ?= build-dos-bench
BUILD_FOLDERS += $(DOS_TEST_DIR) $(DOS_BENCH_DIR)
DOS_BENCH_BUILD ?= $(DOS_BUILD)-bench
DOS_BENCH_OBJECTS = $(filter-out $(DOS_BUILD)/obj/main.o,$(DOS_OBJECTS)) $(DOS_BENCH_BUILD)/scan_bench.o

.PHONY: test-dos bench-dos dos-bench

test-dos: dos ## the DOS program in DOSBox on a private X display, driven by real keys
	tools/packages.sh test-dos
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS) --target qvn_savegen_tool
	tests/dos/run.sh $(BUILD) $(DOS_BUILD)/QVN_EDIT.EXE $(DOS_TEST_DIR) $(if $(DOS_ONLY),--only "$(DOS_ONLY)")

# QVNBENCH.EXE: bench/dos/scan_bench.cpp in place of the editor's main,
# with the DOS host and the core as the editor has them.
dos-bench: $(DOS_BENCH_BUILD)/QVNBENCH.EXE ## the DOS scan benchmark program, QVNBENCH.EXE

$(DOS_BENCH_BUILD)/scan_bench.o: bench/dos/scan_bench.cpp $(DOS_BUILD)/generated/qvn_version.h
	@mkdir -p $(@D)
	$(DOS_CXX) $(DOS_CXXFLAGS) -MMD -MP -c $< -o $@

$(DOS_BENCH_BUILD)/image.elf: $(DOS_BENCH_OBJECTS) $(DOS_BUILD)/obj/entry.o src/host/dos/image.ld
	$(call dos_link,$(DOS_BENCH_OBJECTS))

$(DOS_BENCH_BUILD)/image.bin: $(DOS_BENCH_BUILD)/image.elf
	objcopy -O binary $< $@

$(DOS_BENCH_BUILD)/QVNBENCH.EXE: src/host/dos/stub.asm src/host/dos/layout.nasm $(DOS_BENCH_BUILD)/image.bin
	$(call dos_wrap,$(DOS_BENCH_BUILD))

bench-dos: dos dos-bench ## the DOS build measured in DOSBox
	tools/packages.sh test-dos
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS) --target qvn_savegen_tool
	mkdir -p $(DOS_BENCH_DIR)/tools
	nasm -f bin -o $(DOS_BENCH_DIR)/tools/ATLAS.COM tests/dos/atlas.asm
	python3 bench/dos/dosbox_bench.py --tools $(DOS_BENCH_DIR)/tools --exe $(DOS_BUILD)/QVN_EDIT.EXE \
	  --bench-exe $(DOS_BENCH_BUILD)/QVNBENCH.EXE --savegen $(BUILD)/qvn_savegen --work $(DOS_BENCH_DIR)

-include $(DOS_BENCH_BUILD)/scan_bench.d
