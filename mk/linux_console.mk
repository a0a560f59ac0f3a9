# The real qvn_edit on the Linux console of an emulated PC: QEMU boots
# Debian 12's kernel with a small initramfs, the editor runs on tty1 and is
# driven by key-down and key-up events into the emulated keyboard
# controller. Installs what it misses first (tools/packages.sh, as root);
# keeps the kernel package it fetches in $(LINUX_CONSOLE_DIR).
LINUX_CONSOLE_DIR ?= build-linux-console
BUILD_FOLDERS += $(LINUX_CONSOLE_DIR)

.PHONY: test-linux-console

test-linux-console: build ## the editor on the Linux console of an emulated PC (QEMU)
	tools/packages.sh test-linux-console
	tests/linux_console/run.sh $(BUILD) $(LINUX_CONSOLE_DIR)
