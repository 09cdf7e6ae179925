#!/usr/bin/env bash
# Paints the kit gallery under Xvfb in the light, dark and high-contrast
# schemes and writes one PNG per page and scheme (gallery-<scheme>.png for the
# controls page, gallery-<page>-<scheme>.png for the others):
#   scripts/screenshot.sh [output folder]     (default: build/screenshots)
# $GALLERY_PAGES picks pages (default: all of them).
# The gallery is built first when it is missing; $VELODIA_BUILD_DIR picks the
# build folder and $VELODIA_GALLERY another gallery program. Extra gallery
# options (--rtl) go in $GALLERY_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELODIA_BUILD_DIR:-build}
out=${1:-$build_dir/screenshots}
gallery=${VELODIA_GALLERY:-$build_dir/kits/gallery/velodia_kit_gallery}
if [ ! -x "$gallery" ]; then
  cmake --build "$build_dir" --target velodia_kit_gallery
fi
mkdir -p "$out"
for page in ${GALLERY_PAGES:-controls lists}; do
  for scheme in light dark contrast; do
    name=gallery-$scheme.png
    [ "$page" = controls ] || name=gallery-$page-$scheme.png
    # shellcheck disable=SC2086
    xvfb-run -a -s "-screen 0 1400x1000x24" "$gallery" --scheme "$scheme" --page "$page" ${GALLERY_OPTIONS:-} \
      --screenshot "$out/$name"
    echo "$out/$name"
  done
done
