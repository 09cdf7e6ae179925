# Shared by the install tests: a scratch folder that goes away, failures that
# say what is wrong, and the installed program's names.
set -euo pipefail

app_id=com.fernwicks.velodia
icon_sizes="16 22 24 32 48 64 128 256 512"

work=$(mktemp -d)
cleanup_steps=()
cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# install_into <cmake> <build folder> <prefix>
install_into() {
  "$1" --install "$2" --prefix "$3" --strip >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
  }
}

# The version the AppStream data names as the newest release.
metainfo_version() {
  sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$1" | head -n 1
}

# expect_version <program>: `--version` answers without a display.
expect_version() {
  local metainfo=$2 got want
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH "$1" --version) || fail "$1 --version failed"
  want="Velodia $(metainfo_version "$metainfo")"
  [ "$got" = "$want" ] || fail "--version says '$got', the metainfo '$want'"
}
