# Message catalogues: a host tool turns each catalogue's schema and data files into its classes.
add_executable(velodia_message_generator ${CMAKE_SOURCE_DIR}/app/messages/tools/message_generator.cpp)
target_link_libraries(velodia_message_generator PRIVATE Qt6::Core)
set_target_properties(velodia_message_generator PROPERTIES AUTOMOC OFF)

set(velodia_messages_out ${CMAKE_BINARY_DIR}/generated/messages/app/messages)
set(velodia_messages_catalogues app velodia_core corvelle_sync harbeck quillon)
set(velodia_messages_sources)
foreach(catalogue IN LISTS velodia_messages_catalogues)
  set(schema ${CMAKE_SOURCE_DIR}/app/messages/schemas/${catalogue}.json)
  set(data_dir ${CMAKE_SOURCE_DIR}/app/messages/data/${catalogue})
  # A new language file is found at configure time; CONFIGURE_DEPENDS re-runs cmake when one appears.
  file(GLOB data_files CONFIGURE_DEPENDS ${data_dir}/*.json)
  set(base ${catalogue}_localizations)
  add_custom_command(
    OUTPUT ${velodia_messages_out}/${base}.h ${velodia_messages_out}/${base}.cpp
    COMMAND velodia_message_generator ${schema} ${data_dir} ${velodia_messages_out} ${base}
    DEPENDS velodia_message_generator ${schema} ${data_files}
    COMMENT "Generating the ${catalogue} message catalogue"
    VERBATIM)
  list(APPEND velodia_messages_sources ${velodia_messages_out}/${base}.h ${velodia_messages_out}/${base}.cpp)
endforeach()
set_source_files_properties(${velodia_messages_sources} PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON)
target_sources(velodia_messages PRIVATE ${velodia_messages_sources})

# The message tests run the built generator on small fixtures; they learn its path at compile time.
# The test targets are made after this file runs, so the wiring waits for the end of configuration.
# They also compile the catalogue generated from the complete fixture (several languages, a partial
# pt_BR), so that fallback and form choice are tested on real generated classes.
function(velodia_messages_wire_tests)
  if(NOT TARGET test_app_messages)
    return()
  endif()
  set(fixtures ${CMAKE_SOURCE_DIR}/tests/app/messages/fixtures)
  set(out ${CMAKE_BINARY_DIR}/generated/tests/app/messages)
  file(GLOB fixture_files CONFIGURE_DEPENDS ${fixtures}/valid/*.json)
  add_custom_command(
    OUTPUT ${out}/fixture_localizations.h ${out}/fixture_localizations.cpp
    COMMAND velodia_message_generator ${fixtures}/schema.json ${fixtures}/valid ${out} fixture_localizations
    DEPENDS velodia_message_generator ${fixtures}/schema.json ${fixture_files}
    COMMENT "Generating the fixture message catalogue"
    VERBATIM)
  add_custom_target(velodia_message_fixture DEPENDS ${out}/fixture_localizations.h ${out}/fixture_localizations.cpp)
  set_source_files_properties(${out}/fixture_localizations.cpp PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON
    SKIP_PRECOMPILE_HEADERS ON)
  target_sources(test_app_messages PRIVATE ${out}/fixture_localizations.cpp)
  target_include_directories(test_app_messages PRIVATE ${CMAKE_BINARY_DIR}/generated/tests)
  target_compile_definitions(test_app_messages PRIVATE
    VELODIA_MESSAGE_GENERATOR="$<TARGET_FILE:velodia_message_generator>")
  add_dependencies(test_app_messages velodia_message_generator velodia_message_fixture)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velodia_messages_wire_tests)
