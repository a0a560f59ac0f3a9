#!/usr/bin/env bash
# The real qvn_edit on the Linux console of an emulated PC: QEMU (TCG, no
# KVM needed) boots Debian 12's kernel with a small initramfs, the editor
# runs on tty1 and is driven by key-down and key-up events into the
# emulated keyboard controller (editor_test.py).
#   tests/linux_console/run.sh BUILD_DIR WORK_DIR [--only TEXT]
# Its packages come first (make test-linux-console installs them). The
# kernel package is fetched with `apt-get download` and unpacked (never
# installed), and kept in WORK_DIR for the next run. The initramfs holds busybox, the editor with the shared
# libraries it loads, vt_probe (the console's ioctls, for the checks), and
# a demo installation from our save generator with one more save whose
# values the test knows.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"

# ---- The kernel: the package that the kernel's meta package
# (tools/packages.txt) names, unpacked.
kernel_meta=$("$root/tools/packages.sh" --list linux-console-kernel)
kernel_package() { apt-cache depends "$kernel_meta" 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ {print $2; exit}'; }
package=$(kernel_package)
if [ -z "$package" ]; then
  [ "$(id -u)" = 0 ] && apt-get update >/dev/null
  package=$(kernel_package)
fi
[ -n "$package" ] || { echo "linux console: no package $kernel_meta in the package lists" >&2; exit 1; }
kernels="$work/kernel"
if [ ! -e "$kernels/$package/unpacked" ]; then
  rm -rf "$kernels"
  mkdir -p "$kernels/$package"
  (cd "$kernels/$package" && apt-get download "$package" >download.log 2>&1 &&
    dpkg-deb -x ./*.deb unpacked.tmp && rm -f ./*.deb && mv unpacked.tmp unpacked) || {
    echo "linux console: could not fetch and unpack $package; see $kernels/$package/download.log" >&2
    exit 1
  }
fi
kernel=$(ls "$kernels/$package"/unpacked/boot/vmlinuz-*)

# ---- The initramfs.
rootfs="$work/rootfs"
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,opt/qvn}
cp /bin/busybox "$rootfs/bin/busybox"
install -m 755 "$here/init" "$rootfs/init"
cp "$build/qvn_edit" "$rootfs/opt/qvn/qvn_edit"
for library in $(ldd "$build/qvn_edit" | grep -o '/[^ ]*'); do
  mkdir -p "$rootfs$(dirname "$library")"
  cp -L "$library" "$rootfs$library"
done
g++ -std=c++20 -O1 -static -o "$rootfs/bin/vt_probe" "$here/vt_probe.cpp"
# The locale a Debian system gives the console: UTF-8 text.
mkdir -p "$rootfs/usr/lib/locale"
cp -r /usr/lib/locale/C.utf8 "$rootfs/usr/lib/locale/"

# The demo installation, with its folder as the guest sees it, and
# edit.sav: one character, Vera, whose Statistics hold 5 6 7 8 9 10 11.
demo="$rootfs/opt/demo"
"$root/tools/make_demo.sh" "$build/qvn_savegen" "$demo" >/dev/null
printf '%s' /tmp/demo/game >"$demo/qvn_edit.cfg"
printf 'record hf 02 name=Vera typical value=-1669:5 value=-1665:6 value=-1661:7 value=-1657:8 value=-1653:9 value=-1649:10 value=-1645:11\n' \
  >"$work/edit.txt"
"$build/qvn_savegen" --describe "$work/edit.txt" "$demo/game/core/user/save/edit.sav" >"$work/edit.anchor"

(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

python3 "$here/editor_test.py" --kernel "$kernel" --initrd "$work/initrd.gz" --work "$work" \
  --anchor "$(head -1 "$work/edit.anchor")" "${@:3}"
