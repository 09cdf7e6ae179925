#!/usr/bin/env bash
# Runs the installed program on a private X server and session bus, closes its
# window (which only hides it) and launches it again through the desktop
# entry's Exec line: the running player shows its window again. Also checks
# that the window carries the class and icon the desktop entry promises and
# that the sound menu can reach the player.
#   install_second_launch.sh <cmake> <build folder> <x11_close_window>
if [ "${1:-}" != --inside ]; then
  . "$(dirname "$0")/common.sh"
  install_into "$1" "$2" "$work/usr"
  # The program keeps its single-instance socket and data in these folders,
  # away from any other Velodia on this machine.
  mkdir -m 700 -p "$work/home" "$work/run" "$work/tmp"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" \
    xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" --inside "$work" "$3"
  exit $?
fi

. "$(dirname "$0")/common.sh"
prefix=$2/usr
close_window=$3
desktop=$prefix/share/applications/$app_id.desktop
export QT_QPA_PLATFORM=xcb

# wait_until <what> <command...>: polls for up to 30 s.
wait_until() {
  local what=$1 i
  shift
  for ((i = 0; i < 300; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

window_id=
find_window() {
  window_id=$(xwininfo -root -tree | awk '/"Velodia": \("velodia" / {print $1; exit}')
  [ -n "$window_id" ]
}
map_state() { xwininfo -id "$window_id" | sed -n 's/.*Map State: //p'; }
is_viewable() { [ "$(map_state)" = IsViewable ]; }
is_hidden() { [ "$(map_state)" = IsUnMapped ]; }

"$prefix/bin/velodia" >"$work/first.log" 2>&1 &
first=$!
cleanup_steps+=("kill $first 2>/dev/null; wait $first 2>/dev/null")
wait_until "the window" find_window
wait_until "the window to show" is_viewable

wm_class=$(xprop -id "$window_id" WM_CLASS | sed -n 's/.*= "\([^"]*\)", "\([^"]*\)"/\2/p')
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wm_class" = "$startup_class" ] || fail "the window's class is '$wm_class', the entry says '$startup_class'"
xprop -id "$window_id" -len 16 _NET_WM_ICON | grep -q CARDINAL || fail "the window has no icon"

entry=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.velodia /org/mpris/MediaPlayer2 \
  org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:DesktopEntry |
  sed -n 's/.*string "\(.*\)"/\1/p') || fail "the player is not on the session bus"
[ -f "$prefix/share/applications/$entry.desktop" ] || fail "the sound menu's desktop entry '$entry' is not installed"

"$close_window" "$window_id"
wait_until "the window to hide" is_hidden
kill -0 "$first" 2>/dev/null || fail "closing the window ended the program"

exec_line=$(sed -n 's/^Exec=//p' "$desktop")
PATH="$prefix/bin:$PATH" timeout 20 sh -c "$exec_line" >"$work/second.log" 2>&1 ||
  fail "the second launch failed: $(cat "$work/second.log")"
wait_until "the window to come back" is_viewable
kill -0 "$first" 2>/dev/null || fail "the first program ended"
echo "second launch: ok"
