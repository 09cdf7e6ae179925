#!/usr/bin/env bash
# Kills the program (SIGKILL) at random moments of a first start and a first
# import, then starts it again and checks that this next start opens the
# library and completes the import: both databases whole and at their schema
# version, the marked folder read in full, every file of it indexed with its
# song.
#
#   scripts/crash-first-start.sh [build folder]
#
# TRIES (20) kills, at moments spread at random over the time an uncut first
# start and import take; SEED repeats a run's moments; FILES (300) songs in
# the marked folder; KEEP=1 keeps the scratch folders. Needs python3 and
# sqlite3; runs without a display (offscreen) on a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-${VELODIA_BUILD_DIR:-build}}")
program="$build/host/velodia"
[[ -x "$program" ]] || { echo "no program at $program (build first)" >&2; exit 2; }
tries=${TRIES:-20}
files=${FILES:-300}
seed=${SEED:-$RANDOM}
timeout_s=${TIMEOUT_S:-120}

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && -z "${CRASH_START_ON_BUS:-}" ]]; then
  CRASH_START_ON_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d /tmp/velodia-crash-XXXXXX)
[[ -n "${KEEP:-}" ]] || trap 'rm -rf "$scratch"' EXIT

# One folder of music shared by every try: distinct tiny WAV files in
# sub-folders, the audio fixtures, and a name that is not UTF-8.
music="$scratch/music"
python3 - "$music" "$files" <<'EOF'
import math, os, struct, sys, wave
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "album %02d" % (i // 25))
    os.makedirs(folder, exist_ok=True)
    with wave.open(os.path.join(folder, "song %03d.wav" % i), "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
        f = 200 + 7 * i
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * f * t / 8000)))
                               for t in range(1600)))
EOF
cp tests/fixtures/audio/* "$music/"
cp tests/fixtures/audio/tone.mp3 "$music/$(printf 'Can\xe7\xe3o.mp3')"
audio_files=$(find "$music" -type f | wc -l)

# A fresh home for one try: the folder is marked as the older builds did, in
# the settings file, so the first start takes it over and reads it.
new_home() {
  local home=$1
  mkdir -p "$home/config/velodia" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  python3 - "$home/config/velodia/velodia.conf" "$music" <<'EOF'
import json, sys
roots = [{"id": "crash-root", "path": sys.argv[2], "displayName": "music",
          "addedAt": "2024-05-01T10:00:00.000Z"}]
with open(sys.argv[1], "w") as f:
    f.write("[General]\ndesktop_library_roots=\"%s\"\n"
            % json.dumps(roots, separators=(",", ":")).replace("\\", "\\\\").replace('"', '\\"'))
EOF
}

run_program() {  # home, log; starts the program in the background, sets $pid
  local home=$1 log=$2
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen "$program" >>"$log" 2>&1 &
  pid=$!
}

now_ms() { date +%s%3N; }

# Whether the import is complete, judged on a copy of the files so that the
# check never holds a lock the program would meet.
complete() {  # home
  local data=$1/data/velodia look=$1/look
  [[ -f "$data/velodia.sqlite" && -f "$data/library.sqlite" ]] || return 1
  rm -rf "$look" && mkdir -p "$look"
  cp "$data"/velodia.sqlite* "$data"/library.sqlite* "$look/" 2>/dev/null || return 1
  rm -f "$look"/*-journal
  local got
  got=$(sqlite3 "$look/library.sqlite" 2>/dev/null <<EOF || true
ATTACH '$look/velodia.sqlite' AS main_db;
SELECT (SELECT count(*) FROM library_root_model WHERE last_full_scan_at IS NOT NULL)
    || ' ' || (SELECT count(*) FROM library_file_model WHERE missing_since_scan IS NULL)
    || ' ' || (SELECT count(*) FROM library_file_model f WHERE NOT EXISTS
               (SELECT 1 FROM main_db.song_model s WHERE s.file_name = f.file_key));
EOF
)
  [[ "$got" == "1 $audio_files 0" ]]
}

# Starts the program on `home` and waits for a complete import; fails after
# the time-out. Leaves the program stopped.
start_and_complete() {  # home, log
  local home=$1 log=$2 started
  started=$(now_ms)
  run_program "$home" "$log"
  while ! complete "$home"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "  the program ended before the import was complete" >&2
      return 1
    fi
    if (($(now_ms) - started > timeout_s * 1000)); then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "  the import was not complete after ${timeout_s} s" >&2
      return 1
    fi
    sleep 0.2
  done
  elapsed=$(($(now_ms) - started))
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

check_files() {  # home: both databases whole and at their versions
  local data=$1/data/velodia ok=0
  for pair in "velodia.sqlite 4" "library.sqlite 1"; do
    set -- $pair
    local check version
    check=$(sqlite3 "$data/$1" "PRAGMA integrity_check;" 2>&1 || true)
    version=$(sqlite3 "$data/$1" "PRAGMA user_version;" 2>&1 || true)
    if [[ "$check" != "ok" || "$version" != "$2" ]]; then
      echo "  $1: integrity '$check', version '$version' (want $2)" >&2
      ok=1
    fi
  done
  return $ok
}

echo "files in the marked folder: $audio_files; seed $seed"
RANDOM=$seed

# An uncut first start and import, for the span the kills are spread over.
calibration="$scratch/uncut"
new_home "$calibration"
start_and_complete "$calibration" "$calibration/log" || { cat "$calibration/log" >&2; exit 1; }
check_files "$calibration"
span=$elapsed
echo "uncut first start and import: ${span} ms"

failed=0
for ((try = 1; try <= tries; try++)); do
  home="$scratch/try$try"
  new_home "$home"
  at=$(((RANDOM * 32768 + RANDOM) % (span + 1)))
  run_program "$home" "$home/log"
  sleep "$(printf '%d.%03d' $((at / 1000)) $((at % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  left=$(ls "$home/data/velodia" 2>/dev/null | tr '\n' ' ' || true)
  if start_and_complete "$home" "$home/log" && check_files "$home"; then
    echo "try $try: killed at ${at} ms (left: ${left:-nothing}); next start complete in ${elapsed} ms"
  else
    echo "try $try: killed at ${at} ms (left: ${left:-nothing}); next start FAILED, log:" >&2
    sed 's/^/    /' "$home/log" >&2
    failed=$((failed + 1))
  fi
done

echo "$((tries - failed)) of $tries kills left a library the next start opened and completed"
((failed == 0))
