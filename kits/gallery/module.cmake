# The kit gallery: every kit control on one page, for looking at them in the
# light, dark and high-contrast schemes (scripts/screenshot.sh). Its sources
# stay out of the App library (app/CMakeLists.txt filters this folder).
file(GLOB velodia_gallery_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/kits/gallery/*.cpp")
add_executable(velodia_kit_gallery ${velodia_gallery_sources})
target_link_libraries(velodia_kit_gallery PRIVATE velodia_app)
set_target_properties(velodia_kit_gallery PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/kits/gallery"
  BUILD_RPATH "${CMAKE_BINARY_DIR}/app")
