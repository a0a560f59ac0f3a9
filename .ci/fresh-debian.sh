#!/usr/bin/env bash
# The README's two set-up commands on a fresh Debian 12, run exactly as it
# writes them: a minimal root (debootstrap --variant=minbase) with only
# build-essential, cmake and git, a fresh clone of this repository in it
# owned by an unprivileged user, who runs `make demo` (in a pseudo-terminal:
# the build, the demo installation, the editor, left with Escape); then
# root runs `make check` (the test packages installed, the test suite run
# as the clone's owner), and the user `sudo make check`. Fails if one
# fails, or if the build folder is not the user's afterwards. A few cheap
# checks of the README's other claims go with them: `make test` refuses to
# run without the test packages, the editor without a terminal says so,
# `make install` and `make package` work, and the .deb installs with apt.
#
# The clone is of the committed HEAD. The root's base is made once and kept
# outside the clone, in $QVN_FRESH_CACHE (with the downloaded packages);
# each run works on an overlay (or a copy) of it, in a mount namespace of
# its own, so nothing of a run is left mounted or kept. Run through
# `make test-fresh-debian`, which installs debootstrap first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "fresh Debian: needs root (debootstrap, chroot)"; exit 1; }
  exec sudo --preserve-env=JOBS,QVN_FRESH_CACHE "$0" "$@"
fi

cache=${QVN_FRESH_CACHE:-/var/cache/qvn_edit-ci}
suite=bookworm
mirror=http://deb.debian.org/debian
# A new list of base packages makes a new base.
base_packages=build-essential,cmake,git
base="$cache/$suite-minbase-${base_packages//,/-}"
user=dev


if [ ! -e "$base/.complete" ]; then
  echo "fresh Debian: making the base root in $base ($(date +%T))"
  rm -rf --one-file-system "$base"
  mkdir -p "$base"
  debootstrap --variant=minbase --include="$base_packages" "$suite" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log"; exit 1; }
  chroot "$base" useradd --create-home --shell /bin/bash "$user"
  touch "$base/.complete"
fi
mkdir -p "$cache/apt-archives/partial" "$cache/apt-lists/partial"

run=$(mktemp -d /var/tmp/qvn_edit-fresh.XXXXXX)
trap 'rm -rf --one-file-system "$run"' EXIT
mkdir -p "$run/upper" "$run/work" "$run/root"
chmod 755 "$run"

inside() {
  local root=$1
  # An overlay of the base where the kernel allows one, else a copy.
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$root" 2>/dev/null ||
    cp -a "$base/." "$root/"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/apt-lists" "$root/var/lib/apt/lists"
  cp /etc/resolv.conf "$root/etc/resolv.conf"

  local home="/home/$user"
  git clone --quiet --no-local "$PWD" "$root$home/qvn_edit"
  chroot "$root" chown -R "$user:$user" "$home/qvn_edit"
  local env=(env -i "HOME=$home" "USER=$user" PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm LANG=C.UTF-8)
  [ -n "${JOBS:-}" ] && env+=("JOBS=$JOBS")

  echo "fresh Debian: make demo, as $user ($(date +%T))"
  local log="$root/tmp/demo.log"
  # The editor runs in the terminal `script` makes; Escape goes in once its
  # title is on the screen, and ends it.
  (
    for _ in $(seq 1200); do
      grep -aq "Qorvane Saved Game Editor" "$log" 2>/dev/null && break
      sleep 0.5
    done
    sleep 1
    printf '\033'
    sleep 5
  ) | chroot --userspec="$user:$user" "$root" "${env[@]}" \
    script --quiet --return --flush --command "cd ~/qvn_edit && make demo" /tmp/demo.log >/dev/null ||
    { echo "fresh Debian: make demo failed"; tail -c 3000 "$log"; return 1; }
  grep -aq "Tests left out: " "$log" || { echo "fresh Debian: no notice that the tests are left out"; return 1; }
  grep -aq "Thanks for using my Qorvane Saved Game Editor" "$log" ||
    { echo "fresh Debian: the editor did not say farewell"; tail -c 3000 "$log"; return 1; }
  [ -s "$root$home/qvn_edit/build/demo/qvn_edit.cfg" ] || { echo "fresh Debian: no demo installation"; return 1; }

  # Before the test packages: the test command refuses to go without them,
  # and what it tried leaves nothing that stops the demo's build.
  local as_user=(chroot --userspec="$user:$user" "$root" "${env[@]}" bash -c)
  if "${as_user[@]}" "cd ~/qvn_edit && make test" >"$root/tmp/test-without.log" 2>&1; then
    echo "fresh Debian: make test passed without the test packages"; return 1
  fi
  grep -q "The tests need packages that are not installed" "$root/tmp/test-without.log" ||
    { echo "fresh Debian: make test failed, but not for the missing packages"; tail -20 "$root/tmp/test-without.log"; return 1; }
  "${as_user[@]}" "cd ~/qvn_edit && make >/dev/null" || { echo "fresh Debian: make failed after make test"; return 1; }
  # Not a terminal: one line on standard error, status 1.
  local status=0
  "${as_user[@]}" "cd ~/qvn_edit/build/demo && ../qvn_edit </dev/null >/tmp/out.txt 2>/tmp/err.txt" || status=$?
  [ "$status" = 1 ] && [ ! -s "$root/tmp/out.txt" ] && [ "$(wc -l <"$root/tmp/err.txt")" = 1 ] ||
    { echo "fresh Debian: qvn_edit </dev/null gave status $status"; cat "$root/tmp/err.txt"; return 1; }

  echo "fresh Debian: make check, as root ($(date +%T))"
  chroot "$root" "${env[@]}" HOME=/root USER=root bash -c "cd $home/qvn_edit && make check" ||
    { echo "fresh Debian: make check failed"; return 1; }
  # The README's other form, through sudo (which a minimal Debian lacks):
  # with the build done, only the tests run again.
  echo "fresh Debian: sudo make check, as $user ($(date +%T))"
  chroot "$root" "${env[@]}" HOME=/root bash -c "cd $home/qvn_edit && tools/packages.sh fresh-debian-sudo >/dev/null" &&
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user" &&
    "${as_user[@]}" "cd ~/qvn_edit && sudo make check >/tmp/sudo-check.log 2>&1" ||
    { echo "fresh Debian: sudo make check failed"; tail -30 "$root/tmp/sudo-check.log"; return 1; }
  local foreign
  foreign=$(chroot "$root" find "$home/qvn_edit" ! -user "$user" | head -5)
  [ -z "$foreign" ] || { echo "fresh Debian: files not owned by $user: $foreign"; return 1; }
  # The install and the packages, as the README gives them, by the user.
  "${as_user[@]}" "cd ~/qvn_edit && make install PREFIX=/usr DESTDIR=/tmp/stage >/dev/null" &&
    [ -x "$root/tmp/stage/usr/bin/qvn_edit" ] && [ -s "$root/tmp/stage/usr/share/man/man1/qvn_edit.1" ] ||
    { echo "fresh Debian: make install PREFIX=/usr DESTDIR=/tmp/stage failed"; return 1; }
  "${as_user[@]}" "cd ~/qvn_edit && make package >/dev/null" &&
    ls "$root$home"/qvn_edit/build/packages/qvn-edit_*.deb "$root$home"/qvn_edit/build/packages/qvn_edit-*.tar.gz >/dev/null ||
    { echo "fresh Debian: make package failed"; return 1; }
  # The .deb installed as the README says, then found where a user looks.
  chroot "$root" "${env[@]}" HOME=/root bash -c \
    "cd $home/qvn_edit && apt install -y ./build/packages/qvn-edit_*.deb >/tmp/apt-install.log 2>&1 && man -w qvn_edit" \
    >/dev/null || { echo "fresh Debian: apt install of the .deb failed"; tail -20 "$root/tmp/apt-install.log"; return 1; }
  status=0
  "${as_user[@]}" "qvn_edit </dev/null 2>/dev/null" || status=$?
  [ "$status" = 1 ] || { echo "fresh Debian: the installed qvn_edit gave status $status"; return 1; }
  echo "fresh Debian: make demo and make check passed; make test refused without its packages; install and packages made ($(date +%T))"
}

export -f inside
export base run cache user
unshare --mount --propagation private bash -c 'set -euo pipefail; inside "$run/root"'
