#!/usr/bin/env bash
# Packs the build into a Debian package, unpacks it into a scratch root and runs
# the program from there.
#   install_package.sh <cpack> <build folder>
. "$(dirname "$0")/common.sh"
cpack=$1
build=$2
(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
}
debs=("$work"/out/velodia_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $(ls "$work/out")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = velodia ] || fail "the package is not named velodia"
depends=$(dpkg-deb -f "$deb" Depends)
# From dpkg-shlibdeps (the linked libraries) and the ones loaded at run time.
for need in libc6 libqt6core6 libqt6widgets6 libsqlite3-0 libtag1v5 libmpv2 qt6-qpa-plugins; do
  case ", $depends," in *", $need "* | *", $need,"*) ;; *) fail "Depends lacks $need: $depends" ;; esac
done
case $depends in *velodia_app*) fail "Depends names the program's own library: $depends" ;; esac

dpkg -x "$deb" "$work/root"
[ -f "$work/root/usr/share/applications/$app_id.desktop" ] || fail "the package has no desktop entry"
expect_version "$work/root/usr/bin/velodia" "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
echo "package $(basename "$deb"): ok"
