# Installing, uninstalling and packaging:
#   make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]   the program, its man page and docs
#   make uninstall [DESTDIR=...]   removes what the last make install put in place (give it the same DESTDIR)
#   make package        build/packages/: qvn_edit-VERSION-Linux-ARCH.tar.gz and qvn-edit_VERSION_ARCH.deb
# Both build only what they install, as the clone's owner (tools/as-owner.sh),
# so that run as root they leave $(BUILD) theirs. The packages are the same
# bytes for the same sources: their times are SOURCE_DATE_EPOCH (the
# release's, see the Makefile), and the paths in the program are relative.
PREFIX ?= /usr/local
# The build type of what is installed and packaged (-O2 -g, stripped on
# install); `make bench` builds the same, so its figures are of this program.
SHIPPED_BUILD_TYPE ?= RelWithDebInfo

.PHONY: install uninstall package build-installed check-package

build-installed: ## what make install and make package take, in build/
	tools/as-owner.sh $(call configure,AUTO) -DCMAKE_BUILD_TYPE=$(SHIPPED_BUILD_TYPE)
	tools/as-owner.sh cmake --build $(BUILD) -j $(JOBS) --target qvn_installed

# The install rules strip the program themselves. The manifest that
# cmake --install writes, for make uninstall, goes back to the clone's owner.
install: build-installed ## the program, its man page and docs into PREFIX (/usr/local), under DESTDIR
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ "$$(id -u)" = 0 ]; then chown --reference=. $(BUILD)/install_manifest.txt $(BUILD)/install_folders.txt; fi

uninstall: ## removes what the last make install put in place (same DESTDIR)
	DESTDIR="$(DESTDIR)" cmake -DQVN_MANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

# CPack makes the .deb; it finds the package's library dependencies with
# `file` and dpkg-shlibdeps (build-essential has the latter). The tarball
# is packed by cmake/tarball.cmake.
package: build-installed ## the tarball, the .deb and the DOS zip (mk/dos.mk) in build/packages/
	tools/packages.sh package
	cd $(BUILD) && $(CURDIR)/tools/as-owner.sh cpack
	tools/as-owner.sh cmake -DQVN_BUILD=$(BUILD) -P cmake/tarball.cmake

# Two clean builds of copies of the sources at different paths must make
# the same .deb, tarball, Windows exe and zip, DOS exe and zip
# (tools/check_package.sh; part of make check).
check-package: ## builds the packages twice, from two copies, and checks they are the same
	tools/packages.sh package windows dos
	tools/check_package.sh $(JOBS)
