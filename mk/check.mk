# The tests from a machine that has only a compiler, CMake and git: installs
# the Debian packages the test suite needs (tools/packages.sh check; as
# root, or through sudo), checks that every C++ file is laid out as
# .clang-format says, then runs `make test`. Run as root (with or without
# sudo) in a clone that belongs to someone else, the build and the tests run
# as the clone's owner, so the build folder stays theirs.
#   sudo make check     or, as root: make check
#   make format         lays every C++ file out as .clang-format says
CLANG_FORMAT ?= clang-format-14
# Every C++ file of the clone (or, outside one, of the source folders),
# the included bodies (.inc) too.
CXX_FILES = $(or $(shell git ls-files '*.cpp' '*.h' '*.inc' 2>/dev/null),$(shell find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' -o -name '*.inc'))
# The shell scripts of CI and of the tools.
SHELL_FILES = $(or $(shell git ls-files '.ci/*' 'tools/*.sh' 'tools/**/*.sh' 2>/dev/null),$(shell find .ci tools -type f \( -name '*.sh' -o -name run \)))

.PHONY: check format-check format shell-check

check: ## installs the test packages (root or sudo), checks the layout and the scripts, runs the tests, checks the packages reproduce
	tools/packages.sh check
	$(MAKE) format-check
	$(MAKE) shell-check
	tools/as-owner.sh $(MAKE) test BUILD=$(BUILD) JOBS=$(JOBS)
	$(MAKE) check-package

format-check: ## fails if a C++ file is not laid out as .clang-format says
	@echo "$(CLANG_FORMAT) --dry-run --Werror (every C++ file)"
	@$(CLANG_FORMAT) --dry-run --Werror $(CXX_FILES)

format: ## lays every C++ file out as .clang-format says
	$(CLANG_FORMAT) -i $(CXX_FILES)

shell-check: ## shellcheck on the shell scripts of .ci/ and tools/
	@echo "shellcheck (.ci/ and tools/)"
	@shellcheck -x $(SHELL_FILES)
