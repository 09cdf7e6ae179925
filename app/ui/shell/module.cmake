# The licence texts the licences page shows, under ":/velodia/assets/licenses/".
file(GLOB velodia_licences CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/licenses/*.txt")
qt_add_resources(velodia_ui velodia_licences
  PREFIX "/velodia"
  BASE "${CMAKE_SOURCE_DIR}"
  FILES ${velodia_licences})

# The logo glyph the window and the about dialog show.
qt_add_resources(velodia_ui velodia_logo
  PREFIX "/velodia"
  BASE "${CMAKE_SOURCE_DIR}"
  FILES "${CMAKE_SOURCE_DIR}/assets/icons/app_logo_glyph.svg")
