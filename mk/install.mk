# Installing and packaging:
#   make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]   the program and its man page
#   make package        build/packages/: qvn_edit-VERSION-Linux-ARCH.tar.gz and qvn-edit_VERSION_ARCH.deb
PREFIX ?= /usr/local

.PHONY: install package

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: build
	cd $(BUILD) && cpack
