# Installing Velodia and its Debian package. `cmake --install build --prefix
# /usr` lays out the program, its private App library, the desktop entry, the
# icon, the AppStream data and the licence texts; `cpack -G DEB` in the build
# folder packs the same tree.

include(GNUInstallDirs)

set(VELODIA_APP_ID com.fernwicks.velodia)
# The App library is the program's own, not one for other programs to link.
set(VELODIA_PRIVATE_LIBDIR lib/velodia)
set(VELODIA_ICON_SIZES 16 22 24 32 48 64 128 256 512)

set_target_properties(velodia PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELODIA_PRIVATE_LIBDIR}")
install(TARGETS velodia RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velodia_app LIBRARY DESTINATION ${VELODIA_PRIVATE_LIBDIR})

# The icon's PNG sizes are drawn from its SVG at build time.
set(icon_svg ${CMAKE_SOURCE_DIR}/assets/icons/app/${VELODIA_APP_ID}.svg)
set(icon_out ${CMAKE_BINARY_DIR}/app-icon)
add_executable(velodia_render_icon ${CMAKE_SOURCE_DIR}/cmake/render_icon.cpp)
target_link_libraries(velodia_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(icon_pngs)
foreach(size IN LISTS VELODIA_ICON_SIZES)
  list(APPEND icon_pngs ${icon_out}/${size}x${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND velodia_render_icon ${icon_svg} ${icon_out} ${VELODIA_ICON_SIZES}
  DEPENDS velodia_render_icon ${icon_svg}
  COMMENT "Drawing the application icon's PNG sizes")
add_custom_target(velodia_icon_pngs ALL DEPENDS ${icon_pngs})

set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icon_svg} DESTINATION ${hicolor}/scalable/apps)
foreach(size IN LISTS VELODIA_ICON_SIZES)
  install(FILES ${icon_out}/${size}x${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
    RENAME ${VELODIA_APP_ID}.png)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/assets/desktop/${VELODIA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/desktop/${VELODIA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Licence texts: the program's own notice and those of the works it shows or uses.
set(velodia_docdir ${CMAKE_INSTALL_DATADIR}/doc/velodia)
install(FILES ${CMAKE_SOURCE_DIR}/assets/desktop/copyright DESTINATION ${velodia_docdir})
file(GLOB velodia_licence_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/licenses/*.txt)
install(FILES ${velodia_licence_texts} DESTINATION ${velodia_docdir}/licenses)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/LICENSE.txt DESTINATION ${velodia_docdir}/licenses
  RENAME icons-MIT.txt)
file(GLOB velodia_font_licences CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/fonts/*.txt)
install(FILES ${velodia_font_licences} DESTINATION ${velodia_docdir}/licenses)

# ---- the Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velodia)
set(CPACK_PACKAGE_VENDOR Fernwicks)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Velodia developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music player for the songs in your folders")
set(CPACK_PACKAGE_DESCRIPTION
  "Velodia builds a music library from the folders you mark, reads the tags of
the songs, keeps playlists, favourites and play counts, and plays through a
queue with shuffle and repeat. It answers the media keys and the desktop's
sound menu.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found through the program's RUNPATH; searched here so dpkg-shlibdeps knows it
# comes with the package.
get_target_property(velodia_app_dir velodia_app BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${velodia_app_dir})
# Loaded at run time, so dpkg-shlibdeps cannot see them: libmpv plays the songs,
# the platform plugins draw the window, the SVG plugins draw the icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmpv2, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-manrope, qt6-wayland")
include(CPack)
