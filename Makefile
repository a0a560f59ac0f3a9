# Front door for building, testing and trying the editor.
#   make              the editor (and the tests, when their packages are installed)
#   make test         builds everything, the tests included, and runs them
#   make check        installs what the tests need, then `make test` (see mk/check.mk)
#   make help         every target, one line each
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# The version, as CMakeLists.txt gives it, and the time every package
# records: SOURCE_DATE_EPOCH as given, or else midnight (UTC) of the day
# CHANGELOG.md gives for this version, so the same sources make the same
# packages.
QVN_VERSION := $(shell sed -n 's/^project(qvn_edit VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
QVN_RELEASE_DATE := $(shell sed -n 's/^\#\# $(subst .,\.,$(QVN_VERSION)) (\([0-9-]*\))$$/\1/p' CHANGELOG.md)
ifeq ($(SOURCE_DATE_EPOCH),)
SOURCE_DATE_EPOCH := $(shell date -u -d '$(QVN_RELEASE_DATE) 00:00:00' +%s)
endif
export SOURCE_DATE_EPOCH

.PHONY: all build build-with-tests test clean help

# The build folders the targets make, for `make clean`: each file in mk/
# adds the ones its targets make.
BUILD_FOLDERS = $(BUILD)

all: build ## the editor (and the tests, when their packages are installed)

# Every target configures afresh (quick on a configured folder), so a
# configure that failed is never taken for a configured folder. The tests
# are built when their packages are found; `make test` requires them.
configure = cmake -S . -B $(BUILD) -DQVN_WERROR=ON -DQVN_TESTS=$(1) $(CMAKE_FLAGS)

build: ## the editor in build/, the tests too when their packages are installed
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS)

build-with-tests: ## the editor and the tests in build/ (fails without the test packages)
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

test: build-with-tests ## builds everything, the tests included, and runs them
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

clean: ## removes every build folder the targets make
	rm -rf $(BUILD_FOLDERS)

# Each target's line is its rule's line: the name, and the text after "##"
# (a target with rules in two files is listed once, by its described one).
help: ## this list: every target, one line each
	@awk '/^[a-z][a-zA-Z0-9_-]*:([^=]|$$)/ { name = $$0; sub(/:.*/, "", name); text = $$0; \
	  if (!sub(/.*## */, "", text)) text = ""; if (!(name in texts)) order[++n] = name; \
	  if (text != "" || !(name in texts)) texts[name] = text } \
	  END { for (i = 1; i <= n; ++i) printf "  %-20s %s\n", order[i], texts[order[i]] == "" ? "(undescribed)" : texts[order[i]] }' \
	  $(MAKEFILE_LIST)

# Further targets (demo, check, sanitize, fuzz, bench, install, package,
# windows, the real terminals, the Linux console, the fresh Debian root)
# live in mk/, one file each.
-include mk/*.mk
