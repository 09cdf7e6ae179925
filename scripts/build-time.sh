#!/usr/bin/env bash
# Builds Velodia from scratch in a folder of its own and tells where the time goes: the CPU
# seconds (user + sys) of the whole build, of each compile and link step, the 15 slowest steps
# and the CPU seconds per 1,000 lines of source. CPU time, not wall time, is what to compare on
# a shared machine.
#   scripts/build-time.sh [build folder, default build-time] [more cmake arguments...]
#   JOBS=2 scripts/build-time.sh           # as many jobs as given (default: all cores)
set -euo pipefail

# As the compiler and linker launcher: run the step and log its CPU and wall seconds.
if [ "${1:-}" = "--step" ]; then
  shift
  # A build started from elsewhere in the timed folder (a test that builds probes) has no log.
  [ -n "${VELODIA_STEP_LOG:-}" ] || exec "$@"
  out=""
  prev=""
  for a in "$@"; do
    [ "$prev" = "-o" ] && out=$a
    prev=$a
  done
  start=$(date +%s%N)
  status=0
  "$@" || status=$?
  end=$(date +%s%N)
  # `times` prints the shell's own line, then the children's user and system time. It must run
  # in this shell: in a pipe or $(...) it would report the subshell's children, none.
  times >"$VELODIA_STEP_LOG.$$"
  read -r user sys < <(sed -n 2p "$VELODIA_STEP_LOG.$$" | sed 's/m/ /g; s/s//g' |
    awk '{ printf "%.3f %.3f\n", $1 * 60 + $2, $3 * 60 + $4 }')
  rm -f "$VELODIA_STEP_LOG.$$"
  printf '%s %s %s %s\n' "$user" "$sys" "$(((end - start) / 1000000))" "${out:-?}" >>"$VELODIA_STEP_LOG"
  exit "$status"
fi

cd "$(dirname "$0")/.."
root=$PWD
build_dir=${1:-build-time}
[ $# -gt 0 ] && shift
jobs=${JOBS:-$(nproc)}
rm -rf "$build_dir"
mkdir -p "$build_dir"
export VELODIA_STEP_LOG="$PWD/$build_dir/step-times.log"
: >"$VELODIA_STEP_LOG"
self="$root/scripts/build-time.sh"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${VELODIA_BUILD_TYPE:-RelWithDebInfo} \
  "-DCMAKE_CXX_COMPILER_LAUNCHER=$self;--step" "-DCMAKE_CXX_LINKER_LAUNCHER=$self;--step" \
  "$@" >/dev/null
# The compiler CMake chose; the top-level CMakeLists picks it without a cache entry.
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build_dir"/CMakeFiles/*/CMakeCXXCompiler.cmake)

start=$(date +%s%N)
cmake --build "$build_dir" -j"$jobs" >"$build_dir/build-output.log"
end=$(date +%s%N)
times >"$build_dir/times.txt"
read -r build_user build_sys < <(sed -n 2p "$build_dir/times.txt" | sed 's/m/ /g; s/s//g' |
  awk '{ printf "%.1f %.1f\n", $1 * 60 + $2, $3 * 60 + $4 }')

lines=$(find app kits seam host tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 cat | wc -l)
units=$(grep -c '\.o$' "$VELODIA_STEP_LOG" || true)

awk -v total_user="$build_user" -v total_sys="$build_sys" -v wall_ms="$((end - start))" \
  -v lines="$lines" -v units="$units" -v jobs="$jobs" -v compiler="$compiler" '
  { cpu = $1 + $2; sum += cpu; if ($4 ~ /\.o$/) compile += cpu; else link += cpu
    step[NR] = sprintf("%8.1f %8.1f  %s", cpu, $3 / 1000, $4) ; key[NR] = cpu }
  END {
    total = total_user + total_sys
    printf "compiler %s, %d jobs\n", compiler, jobs
    printf "whole build: %.1f CPU-min (user %.0f s, sys %.0f s), wall %.1f min\n",
      total / 60, total_user, total_sys, wall_ms / 6e10
    printf "compile steps: %d units, %.0f CPU-s (%.1f s a unit); link steps: %.0f CPU-s; other steps: %.0f CPU-s\n",
      units, compile, units ? compile / units : 0, link, total - sum
    printf "%d lines of source: %.1f CPU-s per 1,000 lines\n", lines, total / (lines / 1000)
    printf "\nslowest 15 steps:\n   CPU-s   wall-s  output\n"
    n = NR
    for (i = 1; i <= 15 && i <= n; i++) {
      best = 0
      for (j = 1; j <= n; j++) if (!(j in done) && (best == 0 || key[j] > key[best])) best = j
      done[best] = 1
      print step[best]
    }
  }' "$VELODIA_STEP_LOG"
