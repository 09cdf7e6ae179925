#!/usr/bin/env bash
# Configures and builds Velodia into build/ (or $VELODIA_BUILD_DIR); VELODIA_CMAKE_ARGS adds
# configure options (words split on spaces).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELODIA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${VELODIA_BUILD_TYPE:-RelWithDebInfo} \
  ${VELODIA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
