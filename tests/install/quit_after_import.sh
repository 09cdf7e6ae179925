#!/usr/bin/env bash
# Starts the built program on a private X server, session bus and profile,
# lets it import a marked folder (or start on an empty library), then quits
# with Ctrl+Q as a user would: each run must end within a few seconds of the
# quit with exit status 0, whatever the exit handlers would have done.
#   quit_after_import.sh <program> [runs]
if [ "${1:-}" != --inside ]; then
  . "$(dirname "$0")/common.sh"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS TMPDIR="$work" \
    xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" --inside "$work" "$1" "${2:-20}"
  exit $?
fi

. "$(dirname "$0")/common.sh"
scratch=$2
program=$3
runs=$4
export QT_QPA_PLATFORM=xcb
fixtures=$(cd "$(dirname "$0")/../fixtures/audio" && pwd)

music=$scratch/music
mkdir -p "$music"
cp "$fixtures"/* "$music/"
songs=$(find "$music" -type f | wc -l)

# wait_until <seconds> <command...>: true once the command is, false after the time.
wait_until() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

window_id=
find_window() {
  window_id=$(xdotool search --onlyvisible --name '^Velodia$' 2>/dev/null | head -n 1)
  [ -n "$window_id" ]
}
imported() {
  local got
  got=$(sqlite3 "file:$home/data/velodia/velodia.sqlite?mode=ro" "SELECT count(*) FROM song_model" 2>/dev/null) || return 1
  [ "$got" = "$songs" ]
}
opened() { [ -f "$home/data/velodia/velodia.sqlite" ] && [ -f "$home/data/velodia/library.sqlite" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

for ((run = 1; run <= runs; run++)); do
  home=$scratch/run$run
  mkdir -p "$home/config/velodia" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  # Every fifth run starts on an empty library.
  empty=$((run % 5 == 0))
  if [ "$empty" = 0 ]; then
    printf '[General]\ndesktop_library_roots="[{\\"id\\":\\"quit-root\\",\\"path\\":\\"%s\\",\\"displayName\\":\\"music\\",\\"addedAt\\":\\"2024-05-01T10:00:00.000Z\\"}]"\n' \
      "$music" >"$home/config/velodia/velodia.conf"
  fi
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime "$program" >"$home/log" 2>&1 &
  pid=$!
  cleanup_steps+=("kill -9 $pid 2>/dev/null")
  wait_until 30 find_window || fail "run $run: no window; log: $(cat "$home/log")"
  if [ "$empty" = 0 ]; then
    wait_until 30 imported || fail "run $run: the import did not finish; log: $(cat "$home/log")"
  else
    wait_until 30 opened || fail "run $run: the library did not open; log: $(cat "$home/log")"
  fi
  # A key that reaches the window before it has focus is lost: ask again, up to
  # three times, each given three seconds to end the program.
  for ((press = 0; press < 3; press++)); do
    xdotool windowfocus --sync "$window_id" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+q
    wait_until 3 ended && break
  done
  ended || fail "run $run: still running after Quit; log: $(cat "$home/log")"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "run $run: exit status $status; log: $(cat "$home/log")"
done
echo "quit after import: $runs runs ended with status 0"
