# The real-terminal driver, shared by the kitty and the xterm runs: a
# private Xvfb display, the terminal on it running a command, real key-down
# and key-up events from xdotool (the X server's auto-repeat on, as on a
# desktop), and ways to read back: the screen (kitty's remote control) and
# the 32-bit values of a save. Sourced by editor_test.sh.
#   driver_start_display WORK
#   driver_start_terminal kitty|xterm WORK COMMAND...
#   driver_key KEYSYM / driver_hold KEYSYM SECONDS / driver_paste
#   driver_shrink WIDTH HEIGHT / driver_unshrink / driver_focus_out / driver_focus_in
#   driver_screen (kitty only) / driver_value FILE POSITION
#   driver_wait SECONDS COMMAND...

driver_fail() {
  echo "real terminal ($driver_terminal): $*" >&2
  exit 1
}

driver_cleanup() {
  [ -n "${driver_terminal_pid:-}" ] && kill "$driver_terminal_pid" 2>/dev/null
  [ -n "${driver_xvfb_pid:-}" ] && kill "$driver_xvfb_pid" 2>/dev/null
  return 0
}

# Polls COMMAND until it succeeds or SECONDS pass (by the clock: a command
# such as kitty's remote control takes a while itself).
driver_wait() {
  local until=$((SECONDS + $1))
  shift
  while :; do
    "$@" 2>/dev/null && return 0
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.05
  done
}

driver_start_display() {
  local work=$1 number=80
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  driver_xvfb_pid=$!
  trap driver_cleanup EXIT
  export DISPLAY=":$number"
  driver_wait 10 xdpyinfo >/dev/null || driver_fail "Xvfb did not start"
  # Key repeat as on a desktop: 300 ms delay, then 30 a second.
  xset r on
  xset r rate 300 30
}

# Starts the terminal (80 x 25, no user configuration) running COMMAND and
# gives its window the keyboard focus.
driver_start_terminal() {
  driver_terminal=$1
  local work=$2
  shift 2
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  case "$driver_terminal" in
  kitty)
    driver_socket="unix:$work/kitty.socket"
    kitty --config NONE -o allow_remote_control=yes -o enable_audio_bell=no \
      -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c \
      --listen-on "$driver_socket" "$@" >"$work/terminal.log" 2>&1 &
    ;;
  xterm)
    # SetSelection allowed: the command may fill the selection for a paste
    # (OSC 52), as kitty allows by default.
    xterm -xrm 'XTerm*disallowedWindowOps: 20,21,SetXprop' -geometry 80x25 -fa Monospace \
      -e "$@" >"$work/terminal.log" 2>&1 &
    ;;
  *) driver_fail "no such terminal" ;;
  esac
  driver_terminal_pid=$!
  # Focused once it is shown (X refuses the focus to a window not yet mapped).
  driver_focus() {
    local window
    window=$(driver_window)
    [ -n "$window" ] && xdotool windowfocus --sync "$window"
  }
  driver_wait 20 driver_focus || driver_fail "no window appeared"
}

# A tap: key down, key up a moment later, and a pause as a typist makes.
driver_key() {
  xdotool keydown "$1"
  sleep 0.05
  xdotool keyup "$1"
  sleep 0.15
}

driver_hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
  sleep 0.15
}

# The terminal's window: its X id, and its size in pixels as it started.
driver_window() {
  xdotool search --onlyvisible --pid "$driver_terminal_pid" | tail -1
}

# The window shrinks to WIDTH x HEIGHT pixels, or gets its first size back.
driver_shrink() {
  local window
  window=$(driver_window)
  if [ -z "${driver_width:-}" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
    driver_width=$WIDTH driver_height=$HEIGHT
  fi
  xdotool windowsize --sync "$window" "$1" "$2"
  sleep 0.3
}
driver_unshrink() {
  xdotool windowsize --sync "$(driver_window)" "$driver_width" "$driver_height"
  sleep 0.3
}

# The keyboard focus leaves the window (to the root window) or comes back.
driver_focus_out() {
  xdotool windowfocus "$(xwininfo -root | awk '/Window id/ {print $4}')"
  sleep 0.2
}
driver_focus_in() {
  xdotool windowfocus --sync "$(driver_window)"
  sleep 0.2
}

# Pastes what the command put in the clipboard and the primary selection
# (OSC 52) with the terminal's own paste key.
driver_paste() {
  case "$driver_terminal" in
  kitty) driver_key ctrl+shift+v ;;
  xterm) driver_key shift+Insert ;;
  esac
}

driver_screen() {
  kitty @ --to "$driver_socket" get-text
}

# The unsigned 32-bit little-endian value at POSITION of FILE.
driver_value() {
  od -An -t u4 --endian=little -j "$2" -N 4 "$1" | tr -d ' '
}
