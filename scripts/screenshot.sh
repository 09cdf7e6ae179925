#!/usr/bin/env bash
# Paints the kit gallery under Xvfb in the light, dark and high-contrast
# schemes and writes one PNG per page and scheme (gallery-<scheme>.png for the
# controls page, gallery-<page>-<scheme>.png for the others), then the
# sidebar's 28 px account photo tile (photo and initial, eight times enlarged)
# in the same schemes (account_photo_<scheme>.png), then the settings screens
# and the artist page with its row of albums (artist-page-<scheme>.png, and
# artist-page-scrolled-<scheme>.png):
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
for page in ${GALLERY_PAGES:-controls lists shortcuts forms dialog confirm about settings}; do
  for scheme in light dark contrast; do
    name=gallery-$scheme.png
    [ "$page" = controls ] || name=gallery-$page-$scheme.png
    # shellcheck disable=SC2086
    xvfb-run -a -s "-screen 0 1400x1000x24" "$gallery" --scheme "$scheme" --page "$page" ${GALLERY_OPTIONS:-} \
      --screenshot "$out/$name"
    echo "$out/$name"
  done
done
# The tile is painted by its own test, against the fake cloud, on the X server.
account_tests=$build_dir/tests/test_app_cloud_account
if [ ! -x "$account_tests" ]; then
  cmake --build "$build_dir" --target test_app_cloud_account
fi
VELODIA_SHOTS=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session -- "$account_tests" --gtest_filter=AccountPhotoView.DrawsThePhotoOrTheInitial >/dev/null
for scheme in light dark contrast; do echo "$out/account_photo_$scheme.png"; done
# The settings dialog's pages and its about, credits, licences and release
# notes views (settings-<view>-<scheme>.png), then the backup page, its delete
# question and the first-run question in English, German and Japanese
# (backup-page-*, backup-page-end-*, backup-delete-*, first-run-*), painted by
# their own tests.
ui_tests=$build_dir/tests/test_app_ui_settings
if [ ! -x "$ui_tests" ]; then
  cmake --build "$build_dir" --target test_app_ui_settings
fi
VELODIA_SHOTS=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session -- "$ui_tests" --gtest_filter=SettingsScreens.*:AccountScreens.* >/dev/null
ls "$out"/settings-*.png "$out"/account-*.png "$out"/sign-in-*.png "$out"/backup-*.png "$out"/first-run-*.png
# The notices strip and the cloud Trash page in English, German and Japanese
# (notices-<lang>-<scheme>.png, cloud-trash-<lang>-<scheme>.png), painted by
# their own test.
notice_tests=$build_dir/tests/test_app_ui_notices
if [ ! -x "$notice_tests" ]; then
  cmake --build "$build_dir" --target test_app_ui_notices
fi
VELODIA_SHOTS=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session -- "$notice_tests" --gtest_filter=NoticeScreens.* >/dev/null
ls "$out"/notices-*.png "$out"/cloud-trash-*.png
# The artist page with its row of albums, painted by its own test.
library_tests=$build_dir/tests/test_app_ui_library
if [ ! -x "$library_tests" ]; then
  cmake --build "$build_dir" --target test_app_ui_library
fi
VELODIA_SHOTS=$out QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session -- "$library_tests" --gtest_filter=LibraryBodyTest.PaintsTheArtistPageWhenAsked >/dev/null
ls "$out"/artist-page-*.png
