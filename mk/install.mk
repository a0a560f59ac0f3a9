# Installing and packaging:
#   make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]   the program and its man page
#   make package        build/packages/: qvn_edit-VERSION-Linux-ARCH.tar.gz and qvn-edit_VERSION_ARCH.deb
PREFIX ?= /usr/local

.PHONY: install package

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# CPack finds the package's library dependencies with `file` and
# dpkg-shlibdeps (build-essential has the latter).
package: build
	tools/packages.sh file
	cd $(BUILD) && cpack
