#!/usr/bin/env bash
# Installs what Velodia needs, builds it and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# A build to run the tests needs no debug information (a tenth less CPU, a third of the disk);
# VELODIA_CMAKE_ARGS="-DVELODIA_DEBUG_INFO=ON" keeps it.
VELODIA_CMAKE_ARGS="-DVELODIA_DEBUG_INFO=OFF ${VELODIA_CMAKE_ARGS:-}" ./scripts/build.sh
cd "${VELODIA_BUILD_DIR:-build}"
# Tests that speak D-Bus get a private session bus of their own.
exec dbus-run-session -- ctest --output-on-failure -j"$(nproc)"
