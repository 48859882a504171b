# The library order comes from scripts/layers.txt: one "<folder> <target>" per
# line, bottom first. Its rows are read once into the global properties
# KEZ_LAYER_FOLDERS and KEZ_LAYER_TARGETS (same index = same row).
function(kez_read_layers)
  set(table ${CMAKE_SOURCE_DIR}/scripts/layers.txt)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(folders)
  set(targets)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    if(NOT n EQUAL 2)
      message(FATAL_ERROR "scripts/layers.txt: \"${line}\" is not \"<folder> <target>\"")
    endif()
    list(GET fields 0 folder)
    list(GET fields 1 target)
    list(APPEND folders ${folder})
    list(APPEND targets ${target})
  endforeach()
  set_property(GLOBAL PROPERTY KEZ_LAYER_FOLDERS ${folders})
  set_property(GLOBAL PROPERTY KEZ_LAYER_TARGETS ${targets})
endfunction()

# kez_layer_index(<out> <folder>): the folder's row in the table, or -1.
function(kez_layer_index out folder)
  get_property(folders GLOBAL PROPERTY KEZ_LAYER_FOLDERS)
  list(FIND folders "${folder}" i)
  set(${out} ${i} PARENT_SCOPE)
endfunction()

# kez_target_layer(<out> <target>): the target's row in the table, or -1.
function(kez_target_layer out target)
  get_property(targets GLOBAL PROPERTY KEZ_LAYER_TARGETS)
  list(FIND targets "${target}" i)
  set(${out} ${i} PARENT_SCOPE)
endfunction()

# kez_libraries_below(<out> <index>): the existing libraries of the rows below
# <index> (all of them for -1), top first, so that the list links in order.
function(kez_libraries_below out index)
  get_property(targets GLOBAL PROPERTY KEZ_LAYER_TARGETS)
  list(LENGTH targets n)
  if(index LESS 0)
    set(index ${n})
  endif()
  set(result)
  set(i 0)
  foreach(t ${targets})
    if(i LESS index AND TARGET ${t})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        list(PREPEND result ${t})
      endif()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The sources of a table folder: every C/C++ file below it except those of
# sub-folders that are libraries of their own.
function(kez_folder_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  get_property(folders GLOBAL PROPERTY KEZ_LAYER_FOLDERS)
  foreach(f ${folders})
    string(FIND "${f}/" "${rel}/" at)
    if(at EQUAL 0 AND NOT f STREQUAL rel)
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${f}/")
    endif()
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# kez_add_library(<name> DEPS <libs...> [EXCLUDE <regex...>]): the static
# library of the calling folder, named as in scripts/layers.txt. Every DEP
# that is one of the system's libraries must sit below it in the table.
function(kez_add_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kez_layer_index(own "${folder}")
  if(own LESS 0)
    message(FATAL_ERROR "${folder} is not listed in scripts/layers.txt")
  endif()
  get_property(targets GLOBAL PROPERTY KEZ_LAYER_TARGETS)
  list(GET targets ${own} expected)
  if(NOT name STREQUAL expected)
    message(FATAL_ERROR "${folder}: scripts/layers.txt names its library ${expected}, not ${name}")
  endif()
  foreach(dep ${A_DEPS})
    kez_target_layer(at "${dep}")
    if(at GREATER_EQUAL own)
      message(FATAL_ERROR "${name} may not depend on ${dep}: it is not below ${folder} in scripts/layers.txt")
    endif()
  endforeach()
  kez_folder_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(pattern ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT srcs)
    # A folder whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  # Includes are root-relative ("platform/scene/GameObject.h"); which ones a
  # library may use is the layer check's business.
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kez_add_program(<name> DIR <dir> DEPS <libs...>): an executable of every
# C/C++ source in <dir>.
function(kez_add_program name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# The system's libraries that exist so far, in link order (dependents first):
# what the programs beside the libraries (tools, benchmarks) link.
function(kez_existing_libraries out)
  kez_libraries_below(result -1)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
