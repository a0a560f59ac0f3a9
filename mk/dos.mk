# The DOS build: build/dos/QVN_EDIT.EXE, the editor as a 32-bit
# protected-mode DOS program (src/host/dos/). The core is compiled
# unchanged for a 486 with no C library; nasm writes the MZ header and the
# real-mode stub, which carries the linked image. Installs the packages it
# misses first (tools/packages.sh dos, as root).
#   make dos         build/dos/QVN_EDIT.EXE
#   make dist-dos    build/packages/qvn_edit-VERSION-dos.zip (make package makes it too)
DOS_BUILD ?= build/dos
DOS_ZIP = $(BUILD)/packages/qvn_edit-$(QVN_VERSION)-dos.zip
BUILD_FOLDERS += $(DOS_BUILD)
DOS_CXX ?= g++-12
DOS_CXXFLAGS = -m32 -march=i486 -Wa,-march=i486 -std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti \
  -fno-threadsafe-statics -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables \
  -fcf-protection=none -mgeneral-regs-only -fdata-sections -ffunction-sections \
  -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror -Wno-psabi \
  -Isrc -I$(DOS_BUILD)/generated
DOS_SOURCES := $(wildcard src/editor/*.cpp src/savedata/*.cpp src/console/*.cpp) src/main.cpp \
  src/host/common/short_name.cpp src/host/common/listing_failure.cpp $(wildcard src/host/dos/*.cpp)
DOS_OBJECTS := $(patsubst src/%.cpp,$(DOS_BUILD)/obj/%.o,$(DOS_SOURCES))

.PHONY: dos dos-packages dist-dos package-dos

dos: $(DOS_BUILD)/QVN_EDIT.EXE ## the DOS program, build/dos/QVN_EDIT.EXE

dos-packages: ## installs what the DOS build needs (tools/packages.sh dos)
	@tools/packages.sh dos

$(DOS_BUILD)/generated/qvn_version.h: CMakeLists.txt | dos-packages
	@mkdir -p $(@D)
	printf '#pragma once\n\n#define QVN_VERSION "%s"\n' "$(QVN_VERSION)" > $@

$(DOS_BUILD)/obj/%.o: src/%.cpp $(DOS_BUILD)/generated/qvn_version.h
	@mkdir -p $(@D)
	@echo "  DOS CXX $<"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -MMD -MP -c $< -o $@

$(DOS_BUILD)/obj/entry.o: src/host/dos/entry.asm src/host/dos/layout.nasm | dos-packages
	@mkdir -p $(@D)
	nasm -f elf32 -Isrc/host/dos/ $< -o $@

# From objects to an MZ program, for the editor and the DOS benchmark:
# dos_link links the entry and the objects $(1) into the image ($@);
# dos_wrap assembles the stub ($<) around the image's bytes of folder $(1),
# telling it how much memory the image takes.
dos_link = ld -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T src/host/dos/image.ld -o $@ \
  $(DOS_BUILD)/obj/entry.o $(1)
dos_wrap = nasm -f bin -Isrc/host/dos/ -DIMAGE='"$(1)/image.bin"' \
  -DIMAGE_MEM_SIZE=$$(( 0x$$(nm $(1)/image.elf | awk '$$3 == "__image_end" { print $$1 }') - 0x400000 )) \
  $< -o $@

$(DOS_BUILD)/image.elf: $(DOS_OBJECTS) $(DOS_BUILD)/obj/entry.o src/host/dos/image.ld
	$(call dos_link,$(DOS_OBJECTS))

$(DOS_BUILD)/image.bin: $(DOS_BUILD)/image.elf
	objcopy -O binary $< $@

$(DOS_BUILD)/QVN_EDIT.EXE: src/host/dos/stub.asm src/host/dos/layout.nasm $(DOS_BUILD)/image.bin
	$(call dos_wrap,$(DOS_BUILD))

# The players' zip: the program, their README and the licence, with DOS
# line ends, packed the same way every time (tools/pack_zip.sh).
dist-dos: $(DOS_BUILD)/QVN_EDIT.EXE ## the DOS zip: QVN_EDIT.EXE, README.TXT, LICENSE.TXT
	rm -rf $(DOS_BUILD)/dist
	mkdir -p $(DOS_BUILD)/dist/QVN_EDIT $(dir $(DOS_ZIP))
	cp $(DOS_BUILD)/QVN_EDIT.EXE $(DOS_BUILD)/dist/QVN_EDIT/
	sed 's/$$/\r/' tools/dos/README-players.txt > $(DOS_BUILD)/dist/QVN_EDIT/README.TXT
	sed 's/$$/\r/' LICENSE > $(DOS_BUILD)/dist/QVN_EDIT/LICENSE.TXT
	tools/pack_zip.sh $(DOS_ZIP) $(DOS_BUILD)/dist QVN_EDIT/ QVN_EDIT/QVN_EDIT.EXE QVN_EDIT/README.TXT QVN_EDIT/LICENSE.TXT
	@echo "$(DOS_ZIP)"

# Run as root (sudo make package), the DOS zip is built as the clone's
# owner, after the packages are installed, so the build folder stays theirs.
package: package-dos
package-dos: ## the DOS zip for make package, built as the clone's owner
	tools/packages.sh dos
	tools/as-owner.sh $(MAKE) dist-dos

-include $(DOS_OBJECTS:.o=.d)
