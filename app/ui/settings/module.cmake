# Where the more page's links go: settings of the build.
set(VELODIA_CONTACT_EMAIL "hello@fernwicks.example" CACHE STRING "The maker's contact address")
set(VELODIA_COMMUNITY_URL "https://www.reddit.com/r/velodia/" CACHE STRING "The maker's community page")
set(VELODIA_ICON_LICENCE_URL "https://myicons.example/license" CACHE STRING "The icon set's licence page")
set(VELODIA_FONT_LICENCE_URL "https://openfontlicense.org/" CACHE STRING "The SIL Open Font License's page")
set(VELODIA_LIBMPV_URL "https://mpv.io/" CACHE STRING "The libmpv project's site")
set(VELODIA_PACKAGE_PAGE_PREFIX "https://packages.debian.org/bookworm/" CACHE STRING "A package page is this followed by the package name")
configure_file(${CMAKE_SOURCE_DIR}/app/ui/settings/settings_links.h.in
               ${CMAKE_BINARY_DIR}/generated/ui/app/ui/settings/settings_links.h @ONLY)
target_include_directories(velodia_ui PUBLIC ${CMAKE_BINARY_DIR}/generated/ui)

# The release notes the more page shows.
qt_add_resources(velodia_ui velodia_release_notes
  PREFIX "/velodia"
  BASE "${CMAKE_SOURCE_DIR}"
  FILES "${CMAKE_SOURCE_DIR}/assets/release_notes/release_notes.json")

# The settings records share their names with the settings dialog's own types, so they compile
# in a unit of their own.
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/ui/settings/settings_records.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
