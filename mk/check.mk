# The tests from a machine that has only a compiler, CMake and git: installs
# the Debian packages the test suite needs (tools/packages.sh check; as
# root, or through sudo), then runs `make test`. Run as root (with or
# without sudo) in a clone that belongs to someone else, the build and the
# tests run as the clone's owner, so the build folder stays theirs.
#   sudo make check     or, as root: make check
.PHONY: check

check:
	tools/packages.sh check
	tools/as-owner.sh $(MAKE) test BUILD=$(BUILD) JOBS=$(JOBS)
