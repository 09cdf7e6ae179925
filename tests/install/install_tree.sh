#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree a desktop needs:
# program, private library, desktop entry, icons, AppStream data, licences.
#   install_tree.sh <cmake> <build folder>
. "$(dirname "$0")/common.sh"
cmake=$1
build=$2
prefix=$work/usr
install_into "$cmake" "$build" "$prefix"

for f in bin/velodia lib/velodia/libvelodia_app.so \
  share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$app_id.svg \
  share/doc/velodia/copyright share/doc/velodia/licenses/LGPL-2.1.txt share/doc/velodia/licenses/icons-MIT.txt; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# Each PNG is the size its folder says (width and height from the PNG header).
for size in $icon_sizes; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  h=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"

# The program finds its library beside itself, wherever the prefix is, and
# nothing points back into the build folder.
runpath=$(readelf -d "$prefix/bin/velodia" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/velodia' ] || fail "velodia's RUNPATH is '$runpath'"
if readelf -d "$prefix/lib/velodia/libvelodia_app.so" | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
  fail "libvelodia_app.so points into the build folder"
fi
resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/velodia" | awk '/libvelodia_app/ {print $3}')
[ -n "$resolved" ] && [ "$(readlink -f "$resolved")" = "$(readlink -f "$prefix/lib/velodia/libvelodia_app.so")" ] || fail "velodia loads its library from '$resolved'"

expect_version "$prefix/bin/velodia" "$prefix/share/metainfo/$app_id.metainfo.xml"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/velodia" --help) || fail "--help failed"
case $help in "Usage: velodia"*) ;; *) fail "--help says '$help'" ;; esac
echo "installed tree: ok"
