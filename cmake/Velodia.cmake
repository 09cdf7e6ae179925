# Shared helpers for the build.

# Sources of a folder tree, found anew when files are added.
function(velodia_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# An include root that shows only the given source folders: <build>/include/<name>/<dir> links to
# <source>/<dir>. A target sees a header only through the roots it is given or links to, so an
# include of a folder it has no link to fails to compile.
function(velodia_include_root target scope name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(dir IN LISTS ARGN)
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${dir})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The App's layers, lowest first. Each one links the one below it and through it every lower
# one, never one above. The kits sit right above the messages: they may use core and the
# catalogues, nothing of the App.
set(VELODIA_LAYERS seam core messages kits platform storage model library playback cloud ui startup)
set(VELODIA_LAYER_DIRS_seam seam)
set(VELODIA_LAYER_DIRS_core app/core)
set(VELODIA_LAYER_DIRS_messages app/messages)
set(VELODIA_LAYER_DIRS_kits kits)
set(VELODIA_LAYER_DIRS_platform app/platform)
set(VELODIA_LAYER_DIRS_storage app/storage)
set(VELODIA_LAYER_DIRS_model app/model)
set(VELODIA_LAYER_DIRS_library app/library)
set(VELODIA_LAYER_DIRS_playback app/playback)
set(VELODIA_LAYER_DIRS_cloud app/cloud)
set(VELODIA_LAYER_DIRS_ui app/ui)
set(VELODIA_LAYER_DIRS_startup app/startup)

# The layer `name` and every layer below it, lowest first.
function(velodia_layers_up_to out name)
  list(FIND VELODIA_LAYERS ${name} last)
  if(last LESS 0)
    message(FATAL_ERROR "No App layer named ${name}; the layers are ${VELODIA_LAYERS}")
  endif()
  list(SUBLIST VELODIA_LAYERS 0 ${last} below)
  list(APPEND below ${name})
  set(${out} ${below} PARENT_SCOPE)
endfunction()

# One layer: an object library velodia_<name> over its folders. Its objects go into the App's
# shared library, or straight into a test program that needs only the layers up to this one.
# A folder with nothing to compile yet still gives a target to link to.
function(velodia_add_layer name)
  set(dirs ${VELODIA_LAYER_DIRS_${name}})
  velodia_glob_sources(sources ${dirs})
  # Host tools and programs of their own (a module.cmake builds them) stay out.
  list(FILTER sources EXCLUDE REGEX "/(tools|gallery)/")
  set(target velodia_${name})
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  set(existing)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
      list(APPEND existing ${dir})
    endif()
  endforeach()
  if(compiled)
    add_library(${target} OBJECT ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE ${sources})
    set(scope INTERFACE)
  endif()
  velodia_include_root(${target} ${scope} ${name} ${existing})
  list(FIND VELODIA_LAYERS ${name} index)
  if(index GREATER 0)
    math(EXPR below "${index} - 1")
    list(GET VELODIA_LAYERS ${below} lower)
    target_link_libraries(${target} ${scope} velodia_${lower})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELODIA_LAYER_TARGETS ${target})
endfunction()

# Links a program to the objects of the layers up to `layer` (an object library hands its
# objects only to what links it directly, so each one is named).
function(velodia_link_layers target layer)
  velodia_layers_up_to(layers ${layer})
  foreach(l IN LISTS layers)
    target_link_libraries(${target} PRIVATE velodia_${l})
  endforeach()
endfunction()

# Every target that runs moc, in every folder, uses ${VELODIA_MOC_WRAPPER}.
function(velodia_use_moc_wrapper)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${VELODIA_MOC_WRAPPER})
      endif()
    endforeach()
  endwhile()
endfunction()
