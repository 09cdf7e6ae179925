#!/usr/bin/env bash
# Installs what Velodia needs, builds it and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd "${VELODIA_BUILD_DIR:-build}"
# Tests that speak D-Bus get a private session bus of their own.
exec dbus-run-session -- ctest --output-on-failure -j"$(nproc)"
