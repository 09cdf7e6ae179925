# The theming kit's assets (icon drawings, the flag drawing, licence texts)
# compiled into the kits under ":/quillon/assets/...".
file(GLOB quillon_assets CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/assets/icons/*.svg" "${CMAKE_SOURCE_DIR}/assets/icons/LICENSE.txt"
  "${CMAKE_SOURCE_DIR}/assets/icons16/*.svg" "${CMAKE_SOURCE_DIR}/assets/images/*.svg"
  "${CMAKE_SOURCE_DIR}/assets/fonts/*.txt")
qt_add_resources(velodia_kits quillon_assets
  PREFIX "/quillon"
  BASE "${CMAKE_SOURCE_DIR}"
  FILES ${quillon_assets})
