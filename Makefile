# Front door for building, testing and trying the editor.
#   make              the editor (and the tests, when their packages are installed)
#   make test         builds everything, the tests included, and runs them
#   make check        installs what the tests need, then `make test` (see mk/check.mk)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build build-with-tests test clean

all: build

# Every target configures afresh (quick on a configured folder), so a
# configure that failed is never taken for a configured folder. The tests
# are built when their packages are found; `make test` requires them.
configure = cmake -S . -B $(BUILD) -DQVN_WERROR=ON -DQVN_TESTS=$(1) $(CMAKE_FLAGS)

build:
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS)

build-with-tests:
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

test: build-with-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean:
	rm -rf $(BUILD)

# Further targets (demo, check, sanitize, fuzz, bench, install, package,
# windows, the real terminals, the Linux console, the fresh Debian root)
# live in mk/, one file each.
-include mk/*.mk
