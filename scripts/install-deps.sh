#!/usr/bin/env bash
# Installs everything Velodia needs to build, run and test on Debian.
set -euo pipefail

packages=(
  # toolchain
  build-essential clang lld cmake ninja-build pkg-config clang-format git
  # the object store of the cloud tests runs on node
  nodejs
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev qt6-websockets-dev qt6-networkauth-dev
  libqt6svg6 libqt6opengl6-dev libgl-dev
  libsqlite3-dev libmpv-dev libtag1-dev libssl-dev zlib1g-dev libicu-dev qtkeychain-qt6-dev
  # tests
  googletest libgtest-dev libgmock-dev xvfb xauth dbus dbus-x11 playerctl
  # the quit test drives the built program by keys and reads its database
  xdotool sqlite3
  # the fake cloud server and a real keyring for the cloud tests
  qt6-httpserver-dev gnome-keyring
  # installing and packaging, and the tests of the installed program
  desktop-file-utils appstream dpkg-dev file x11-utils libxcb1-dev
  fonts-dejavu-core
  # the kit's type families (IBM Plex Sans has no Debian package here; text falls back to Noto Sans)
  fonts-noto-core fonts-manrope
  # Japanese text in the screens and their screenshots
  fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The object store of the cloud tests: s3rver and AWS's signer, pinned by the
# lock file beside its front.
store="$(dirname "$0")/../tests/objectstore"
if [ ! -f "$store/node_modules/.package-lock.json" ] || [ "$store/package-lock.json" -nt "$store/node_modules/.package-lock.json" ]; then
  (cd "$store" && npm ci --no-audit --no-fund --loglevel=error)
fi
