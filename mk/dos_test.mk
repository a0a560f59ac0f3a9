# The real QVN_EDIT.EXE (make dos) in DOSBox on a private Xvfb display,
# driven by real key-down and key-up events and read back as text cells
# (tests/dos/run.sh). Installs what it misses first (tools/packages.sh, as
# root).
DOS_TEST_DIR ?= build-dos-test

.PHONY: test-dos

test-dos: dos
	tools/packages.sh test-dos
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS) --target qvn_savegen_tool
	tests/dos/run.sh $(BUILD) build/dos/QVN_EDIT.EXE $(DOS_TEST_DIR)
