#!/usr/bin/env bash
# The README's commands on a fresh Debian 12, run exactly as it writes them,
# top to bottom: every line of its `sh` blocks before "For developers"
# (the Windows block aside: .ci/run's Windows section runs those), by an
# unprivileged user who may use sudo, in a minimal root (debootstrap
# --variant=minbase) with only build-essential, cmake and git. REPOSITORY
# is a clone of this repository's committed HEAD; /home/me of the Steam
# example is given the demo's saves, so the editor lists them there. The
# commands that open the editor (`make demo`, `qvn_edit`) run in a
# pseudo-terminal and are left with Escape. A few checks of what the README
# says go with them: `make test` refuses to run without the test packages,
# the editor without a terminal says so in one line, `sudo make install`
# and `sudo make uninstall` leave /usr/local as they found it, and the
# clone's files stay the user's through sudo make check, install and
# package. Fails on the first command that fails.
#
# The root's base is made once and kept outside the clone, in
# $QVN_FRESH_CACHE (with the downloaded packages); each run works on an
# overlay (or a copy) of it, in a mount namespace of its own, so nothing of
# a run is left mounted or kept. Run through `make test-fresh-debian`,
# which installs debootstrap first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "fresh Debian: needs root (debootstrap, chroot)"; exit 1; }
  exec sudo --preserve-env=JOBS,QVN_FRESH_CACHE "$0" "$@"
fi

cache=${QVN_FRESH_CACHE:-/var/cache/qvn_edit-ci}
suite=bookworm
mirror=http://deb.debian.org/debian
# A new list of base packages (tools/packages.txt) makes a new base.
base_packages=$(tools/packages.sh --list fresh-debian-root | tr ' ' ',')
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
  git clone --quiet --bare --no-local "$PWD" "$root/srv/qvn_edit.git"
  chroot "$root" chown -R "$user:$user" /srv/qvn_edit.git
  local env=(env -i "HOME=$home" "USER=$user" PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm LANG=C.UTF-8)
  [ -n "${JOBS:-}" ] && env+=("JOBS=$JOBS")
  local as_user=(chroot --userspec="$user:$user" "$root" "${env[@]}" bash -c)

  # The README's user may use sudo, which a minimal Debian lacks.
  # There is no clone yet: the package script and its list are copied in.
  mkdir -p "$root/tmp/packages"
  cp tools/packages.sh tools/packages.txt "$root/tmp/packages/"
  chroot "$root" "${env[@]}" HOME=/root bash /tmp/packages/packages.sh fresh-debian-sudo \
    >"$run/sudo.log" 2>&1 || { echo "fresh Debian: no sudo"; tail -20 "$run/sudo.log"; return 1; }
  echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"

  # The commands: the lines of the `sh` blocks before "For developers",
  # less the Windows section's, without their comments. The DOS section's
  # are run in the clone (marked "@clone "), where the reader builds.
  local commands=()
  mapfile -t commands < <(awk '
    /^## For developers/ { exit }
    /^## / { windows = ($0 ~ /^## Windows/); dos = ($0 ~ /^## DOS/) }
    /^```sh$/ { block = 1; next }
    /^```/ { block = 0; next }
    block && !windows {
      sub(/[ \t]+#.*$/, ""); if ($0 != "") print (dos ? "@clone " : "") $0
    }' README.md)
  [ "${#commands[@]}" -ge 10 ] || { echo "fresh Debian: only ${#commands[@]} commands found in the README"; return 1; }

  local cwd=$home clone="" demos=0 n=0 status log cmd
  for cmd in "${commands[@]}"; do
    n=$((n + 1))
    if [[ $cmd == "@clone "* ]]; then
      [ -n "$clone" ] || { echo "fresh Debian: no clone before '${cmd#@clone }'"; return 1; }
      cmd=${cmd#@clone }
      cwd=$clone
    fi
    echo "fresh Debian: README command $n: $cmd ($(date +%T))"
    log="$run/command-$n.log"
    case "$cmd" in
      "make demo" | "qvn_edit")
        # The editor, in the terminal `script` makes; Escape goes in once its
        # title is on the screen (`make demo` builds first), and ends it.
        ( for _ in $(seq 1200); do
            grep -aq "Qorvane Saved Game Editor" "$root/tmp/screen.log" 2>/dev/null && break
            sleep 0.5
          done
          sleep 1
          printf '\033'
          sleep 5
        ) | chroot --userspec="$user:$user" "$root" "${env[@]}" \
          script --quiet --return --flush --command "cd $(printf %q "$cwd") && $cmd" /tmp/screen.log >/dev/null ||
          { echo "fresh Debian: '$cmd' failed"; tail -c 3000 "$root/tmp/screen.log"; return 1; }
        grep -aq "Thanks for using my Qorvane Saved Game Editor" "$root/tmp/screen.log" ||
          { echo "fresh Debian: '$cmd' did not say farewell"; tail -c 3000 "$root/tmp/screen.log"; return 1; }
        cp "$root/tmp/screen.log" "$log"
        rm -f "$root/tmp/screen.log"
        ;;
      *)
        # Any other command as it stands, in the folder the commands before
        # it left (`cd` moves that folder on), answering yes where apt asks.
        cmd=${cmd//REPOSITORY//srv/qvn_edit.git}
        "${as_user[@]}" "cd $(printf %q "$cwd") && $cmd && pwd >/tmp/cwd" >"$log" 2>&1 < <(yes) ||
          { echo "fresh Debian: '$cmd' failed"; tail -30 "$log"; return 1; }
        cwd=$(cat "$root/tmp/cwd")
        [ "$cmd" != "cd qvn_edit" ] || clone=$cwd
        ;;
    esac
    case "$cmd" in
      "make demo")
        demos=$((demos + 1))
        [ "$demos" = 1 ] || continue
        grep -aq "Tests left out: " "$log" || { echo "fresh Debian: no notice that the tests are left out"; return 1; }
        readme_checks_before_the_tests "$cwd" || return 1
        ;;
      "qvn_edit --version")
        grep -qx "qvn_edit [0-9][0-9.]*" "$log" || { echo "fresh Debian: --version printed:"; cat "$log"; return 1; }
        ;;
      "qvn_edit --help")
        grep -q "^Usage: qvn_edit" "$log" || { echo "fresh Debian: --help printed:"; cat "$log"; return 1; }
        ;;
      "sudo apt install ./build/packages/qvn-edit_*.deb")
        "${as_user[@]}" "man -w qvn_edit && [ -f /usr/share/doc/qvn-edit/copyright ]" >/dev/null ||
          { echo "fresh Debian: the .deb's man page or copyright file is missing"; return 1; }
        # The Steam example's folder: the demo's game, where the README's
        # /home/me points.
        mkdir -p "$root/home/me/.local/share/Steam/steamapps/common"
        cp -r "$root$home/qvn_edit/build/demo/game" "$root/home/me/.local/share/Steam/steamapps/common/Qorvane"
        chroot "$root" chown -R "$user:$user" /home/me
        ;;
      "sudo apt remove qvn-edit")
        if "${as_user[@]}" "command -v qvn_edit" >/dev/null; then
          echo "fresh Debian: qvn_edit is still there after apt remove"; return 1
        fi
        ;;
    esac
  done

  readme_checks_after "$home/qvn_edit" || return 1
  echo "fresh Debian: the README's ${#commands[@]} commands passed, and its other claims ($(date +%T))"
}

# Before the test packages: the test command refuses to go without them,
# and what it tried leaves nothing that stops the editor's build; the
# editor without a terminal says so in one line and ends with status 1.
readme_checks_before_the_tests() {
  local clone=$1
  local as_user=(chroot --userspec="$user:$user" "$root" env -i "HOME=/home/$user" PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm LANG=C.UTF-8 bash -c)
  if "${as_user[@]}" "cd $clone && make test" >"$run/test-without.log" 2>&1; then
    echo "fresh Debian: make test passed without the test packages"; return 1
  fi
  grep -q "The tests need packages that are not installed" "$run/test-without.log" ||
    { echo "fresh Debian: make test failed, but not for the missing packages"; tail -20 "$run/test-without.log"; return 1; }
  "${as_user[@]}" "cd $clone && make >/dev/null" || { echo "fresh Debian: make failed after make test"; return 1; }
  local status=0
  "${as_user[@]}" "cd $clone/build/demo && ../qvn_edit </dev/null >/tmp/out.txt 2>/tmp/err.txt" || status=$?
  if [ "$status" != 1 ] || [ -s "$root/tmp/out.txt" ] || [ "$(wc -l <"$root/tmp/err.txt")" != 1 ]; then
    echo "fresh Debian: qvn_edit </dev/null gave status $status"; cat "$root/tmp/err.txt"; return 1
  fi
}

# What the README says in passing: `sudo make install` puts the editor in
# /usr/local and `sudo make uninstall` takes every file of it away again;
# root's runs (sudo make check, install and package) left every file of
# the clone the user's.
readme_checks_after() {
  local clone=$1
  local as_user=(chroot --userspec="$user:$user" "$root" env -i "HOME=/home/$user" PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm LANG=C.UTF-8 bash -c)
  local before after
  before=$(chroot "$root" find /usr/local ! -type d | sort)
  if ! { "${as_user[@]}" "cd $clone && sudo make install" >"$run/install.log" 2>&1 &&
    "${as_user[@]}" "qvn_edit --version && man -w qvn_edit" >/dev/null; }; then
    echo "fresh Debian: sudo make install failed"; tail -20 "$run/install.log"; return 1
  fi
  "${as_user[@]}" "cd $clone && sudo make uninstall" >"$run/uninstall.log" 2>&1 ||
    { echo "fresh Debian: sudo make uninstall failed"; tail -20 "$run/uninstall.log"; return 1; }
  after=$(chroot "$root" find /usr/local ! -type d | sort)
  [ "$before" = "$after" ] ||
    { echo "fresh Debian: make uninstall left:"; diff <(echo "$before") <(echo "$after"); return 1; }
  "${as_user[@]}" "cd $clone && sudo make package" >"$run/package.log" 2>&1 ||
    { echo "fresh Debian: sudo make package failed"; tail -20 "$run/package.log"; return 1; }
  local foreign
  foreign=$(chroot "$root" find "$clone" ! -user "$user" | head -5)
  [ -z "$foreign" ] || { echo "fresh Debian: files not owned by $user: $foreign"; return 1; }
}

export -f inside readme_checks_before_the_tests readme_checks_after
export base run cache user
# The inner shell expands $run itself, from the exported variable.
# shellcheck disable=SC2016
unshare --mount --propagation private bash -c 'set -euo pipefail; inside "$run/root"'
