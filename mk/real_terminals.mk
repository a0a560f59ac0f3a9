# The real qvn_edit in real terminal windows, kitty and xterm, each on a
# private Xvfb display and driven by real key-down and key-up events.
# Installs what it misses first (tools/packages.sh, as root).
REAL_TERMINALS_DIR ?= build-real-terminals
BUILD_FOLDERS += $(REAL_TERMINALS_DIR)

.PHONY: test-real-terminals

test-real-terminals: build ## the editor in kitty and xterm on a private X display
	tools/packages.sh test-real-terminals
	tests/real_terminals/editor_test.sh kitty $(BUILD) $(REAL_TERMINALS_DIR)/kitty
	tests/real_terminals/editor_test.sh xterm $(BUILD) $(REAL_TERMINALS_DIR)/xterm
