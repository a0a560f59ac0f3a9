# The real qvn_edit in real terminal windows, kitty and xterm, each on a
# private Xvfb display and driven by real key-down and key-up events.
# Installs what it misses (as root).
REAL_TERMINALS_DIR ?= build-real-terminals
REAL_TERMINAL_PACKAGES = kitty xterm xvfb xdotool x11-utils x11-xserver-utils libgl1 libglx-mesa0 fonts-dejavu-core

.PHONY: test-real-terminals

test-real-terminals: build
	tools/packages.sh $(REAL_TERMINAL_PACKAGES)
	tests/real_terminals/editor_test.sh kitty $(BUILD) $(REAL_TERMINALS_DIR)/kitty
	tests/real_terminals/editor_test.sh xterm $(BUILD) $(REAL_TERMINALS_DIR)/xterm
