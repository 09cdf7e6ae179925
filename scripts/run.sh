#!/usr/bin/env bash
# Installs what Velodia needs, builds it and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec "${VELODIA_BUILD_DIR:-build}/host/velodia" "$@"
