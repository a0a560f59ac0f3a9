# The Windows build: qvn_edit.exe cross-compiled with mingw-w64, a zip for
# players (the exe, their README and the licence), and the tests run under
# Wine. Each target installs the Debian packages it misses first
# (tools/packages.sh, as root). The exe records no link time and the zip
# packs its files in a fixed order with SOURCE_DATE_EPOCH's time
# (tools/pack_zip.sh), so the same sources make the same exe and zip.
WINDOWS_BUILD ?= build-windows
WINDOWS_TEST_BUILD ?= build-windows-tests
WINDOWS_E2E_DIR ?= build-windows-e2e
BUILD_FOLDERS += $(WINDOWS_BUILD) $(WINDOWS_TEST_BUILD) $(WINDOWS_E2E_DIR)
WINDOWS_CMAKE = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DQVN_WERROR=ON
# The project's version (QVN_VERSION, from the Makefile) names the zip.
WINDOWS_ZIP_NAME = qvn_edit-$(QVN_VERSION)-windows.zip
WINDOWS_ZIP = $(WINDOWS_BUILD)/$(WINDOWS_ZIP_NAME)

.PHONY: windows dist-windows test-windows test-windows-e2e

windows: ## qvn_edit.exe, cross-compiled with mingw-w64, in build-windows/
	tools/packages.sh windows
	cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_CMAKE) -DQVN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target qvn_edit
	tools/windows/check-imports.sh $(WINDOWS_BUILD)/qvn_edit.exe

dist-windows: windows ## the players' zip: the exe, their README and the licence
	rm -rf $(WINDOWS_BUILD)/dist $(WINDOWS_BUILD)/qvn_edit-*windows.zip
	mkdir -p $(WINDOWS_BUILD)/dist/qvn_edit
	cp $(WINDOWS_BUILD)/qvn_edit.exe $(WINDOWS_BUILD)/dist/qvn_edit/
	sed 's/$$/\r/' tools/windows/README-players.txt > $(WINDOWS_BUILD)/dist/qvn_edit/README.txt
	sed 's/$$/\r/' LICENSE > $(WINDOWS_BUILD)/dist/qvn_edit/LICENSE.txt
	tools/pack_zip.sh $(WINDOWS_ZIP) $(WINDOWS_BUILD)/dist qvn_edit/ qvn_edit/qvn_edit.exe qvn_edit/README.txt qvn_edit/LICENSE.txt
	for f in qvn_edit.exe README.txt LICENSE.txt; do \
	  zip -sf $(WINDOWS_ZIP) | grep -qx "  qvn_edit/$$f" || { echo "$(WINDOWS_ZIP) lacks $$f"; exit 1; }; \
	done
	@echo "$(WINDOWS_ZIP)"

test-windows: ## the tests, cross-compiled, run under Wine
	tools/packages.sh test-windows
	cmake -S . -B $(WINDOWS_TEST_BUILD) $(WINDOWS_CMAKE) -DQVN_TESTS=ON
	cmake --build $(WINDOWS_TEST_BUILD) -j $(JOBS)
	tools/windows/check-imports.sh $(WINDOWS_TEST_BUILD)/qvn_edit.exe
	tools/windows/wine-ctest.sh $(WINDOWS_TEST_BUILD) -j $(JOBS)

test-windows-e2e: windows ## the Windows exe end to end in wineconsole on a private X display
	tools/packages.sh test-windows-e2e
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target qvn_savegen_tool
	tests/windows/e2e/e2e.sh $(WINDOWS_BUILD) $(WINDOWS_E2E_DIR)
