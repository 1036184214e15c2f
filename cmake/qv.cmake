# Build helpers shared by every folder.
#
# Driver code (everything under dep_mirror/ and source/) is built the way kernel code
# is built: no exceptions, no RTTI, warnings are errors. Stand-ins, tools and tests use
# the normal C++ runtime.

set(QV_DRIVER_COMPILE_OPTIONS
    -fno-exceptions -fno-rtti -Wall -Wextra -Werror -Wno-unused-parameter
    -fno-strict-aliasing
    # clang (the fuzzer's build) also warns of fields kept only for their lifetime.
    $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-private-field>)

# qv_driver_library(<name> [DEPS <lib>...] [SOURCES <extra generated sources>...]
#                   [INCLUDES <extra include dirs>...])
#
# Builds dep_mirror/deps/<name>/ as one library. Headers and sources live under
# dep_mirror/deps/<name>/includes/<name>/ and are included as <name>/...; every .cpp
# below that folder is compiled.
function(qv_driver_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;INCLUDES" ${ARGN})
  set(root ${PROJECT_SOURCE_DIR}/dep_mirror/deps/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/includes/*.cpp ${root}/includes/*.c)
  list(APPEND srcs ${ARG_SOURCES})
  qv_driver_target(${name} "${srcs}" "${root}/includes;${ARG_INCLUDES}" "${ARG_DEPS}")
endfunction()

# qv_register_maps(<library> <description>...): runs the register-map generator
# (tools/regmapgen) on each description file (.regmap, relative to the calling folder).
# The header and source of each map go to ${CMAKE_BINARY_DIR}/dep_mirror/deps/<library>/
# includes/<header of the description>.h/.cpp. Sets <library>_REGMAP_SOURCES (the generated
# sources) and <library>_REGMAP_INCLUDES (the generated include root) in the caller's scope,
# for qv_driver_library(<library> SOURCES ... INCLUDES ...).
function(qv_register_maps library)
  qv_generate_register_maps(${CMAKE_BINARY_DIR}/dep_mirror/deps/${library}/includes sources ${ARGN})
  set(${library}_REGMAP_SOURCES ${sources} PARENT_SCOPE)
  set(${library}_REGMAP_INCLUDES ${CMAKE_BINARY_DIR}/dep_mirror/deps/${library}/includes PARENT_SCOPE)
endfunction()

# qv_generate_register_maps(<include root> <sources var> <description>...): the generation
# step of qv_register_maps, into any include root (also used for maps that only tests build).
function(qv_generate_register_maps root sources_var)
  set(generator ${PROJECT_SOURCE_DIR}/tools/regmapgen/regmapgen.py)
  file(GLOB generator_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/regmapgen/*.py)
  set(descriptions)
  foreach(d ${ARGN})
    get_filename_component(d ${d} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND descriptions ${d})
  endforeach()
  set(sources)
  foreach(d ${descriptions})
    file(STRINGS ${d} header_line REGEX "^header[ \t]*=")
    string(REGEX REPLACE "^header[ \t]*=[ \t]*([^ \t#]+).*$" "\\1" header "${header_line}")
    if(header STREQUAL "")
      message(FATAL_ERROR "${d}: no 'header =' line")
    endif()
    set(out_h ${root}/${header}.h)
    set(out_cpp ${root}/${header}.cpp)
    add_custom_command(
      OUTPUT ${out_h} ${out_cpp}
      COMMAND Python3::Interpreter ${generator} --input ${d} --header ${out_h} --source ${out_cpp}
      DEPENDS ${generator_modules} ${descriptions}
      COMMENT "Generating register map ${header}"
      VERBATIM)
    list(APPEND sources ${out_cpp})
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# qv_table_headers(<library> <kind> <generator> <title> <dependencies> <description>...): runs
# a table generator (a Python script taking --input, --header and --source) on each description
# file (relative to the calling folder). Each description names its output with a
# 'header = <name>' line; <dependencies> (a list) are further inputs of every run. Sets
# <library>_<kind>_SOURCES and <library>_<kind>_INCLUDES in the caller's scope.
function(qv_table_headers library kind generator title dependencies)
  set(root ${CMAKE_BINARY_DIR}/dep_mirror/deps/${library}/includes)
  set(sources)
  foreach(d ${ARGN})
    get_filename_component(d ${d} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(STRINGS ${d} header_line REGEX "^header[ \t]*=")
    string(REGEX REPLACE "^header[ \t]*=[ \t]*([^ \t#]+).*$" "\\1" header "${header_line}")
    if(header STREQUAL "")
      message(FATAL_ERROR "${d}: no 'header =' line")
    endif()
    add_custom_command(
      OUTPUT ${root}/${header}.h ${root}/${header}.cpp
      COMMAND Python3::Interpreter ${generator}
              --input ${d} --header ${root}/${header}.h --source ${root}/${header}.cpp
      DEPENDS ${dependencies} ${d}
      COMMENT "Generating ${title} ${header}"
      VERBATIM)
    list(APPEND sources ${root}/${header}.cpp)
  endforeach()
  set(${library}_${kind}_SOURCES ${sources} PARENT_SCOPE)
  set(${library}_${kind}_INCLUDES ${root} PARENT_SCOPE)
endfunction()

# qv_error_tables(<library> <description>...): the error-table generator (tools/errortablegen)
# on each .errtable description. Sets <library>_ERRTABLE_SOURCES and _INCLUDES.
function(qv_error_tables library)
  file(GLOB generator_files ${PROJECT_SOURCE_DIR}/tools/errortablegen/*.py
       ${PROJECT_SOURCE_DIR}/tools/gencommon/*.py)
  qv_table_headers(${library} ERRTABLE ${PROJECT_SOURCE_DIR}/tools/errortablegen/errortablegen.py
                   "error table" "${generator_files}" ${ARGN})
  set(${library}_ERRTABLE_SOURCES ${${library}_ERRTABLE_SOURCES} PARENT_SCOPE)
  set(${library}_ERRTABLE_INCLUDES ${${library}_ERRTABLE_INCLUDES} PARENT_SCOPE)
endfunction()

# qv_route_tables(<library> <description>...): the trigger-mux table generator
# (tools/routetablegen) on each .routetable description; the register-map descriptions a table
# names are inputs too (its IDs are checked against them). Sets <library>_ROUTETABLE_SOURCES
# and _INCLUDES.
function(qv_route_tables library)
  file(GLOB generator_files ${PROJECT_SOURCE_DIR}/tools/routetablegen/*.py
       ${PROJECT_SOURCE_DIR}/tools/errortablegen/*.py ${PROJECT_SOURCE_DIR}/tools/regmapgen/*.py
       ${PROJECT_SOURCE_DIR}/tools/gencommon/*.py)
  file(GLOB_RECURSE regmaps ${PROJECT_SOURCE_DIR}/dep_mirror/deps/*.regmap)
  qv_table_headers(${library} ROUTETABLE ${PROJECT_SOURCE_DIR}/tools/routetablegen/routetablegen.py
                   "trigger-mux tables" "${generator_files};${regmaps}" ${ARGN})
  set(${library}_ROUTETABLE_SOURCES ${${library}_ROUTETABLE_SOURCES} PARENT_SCOPE)
  set(${library}_ROUTETABLE_INCLUDES ${${library}_ROUTETABLE_INCLUDES} PARENT_SCOPE)
endfunction()

# qv_topographies(<library> <description>...): the topography generator (tools/topogen) on each
# .topo description. Sets <library>_TOPOGRAPHY_SOURCES and _INCLUDES.
function(qv_topographies library)
  file(GLOB generator_files ${PROJECT_SOURCE_DIR}/tools/topogen/*.py
       ${PROJECT_SOURCE_DIR}/tools/gencommon/*.py)
  qv_table_headers(${library} TOPOGRAPHY ${PROJECT_SOURCE_DIR}/tools/topogen/topogen.py
                   "topography" "${generator_files}" ${ARGN})
  set(${library}_TOPOGRAPHY_SOURCES ${${library}_TOPOGRAPHY_SOURCES} PARENT_SCOPE)
  set(${library}_TOPOGRAPHY_INCLUDES ${${library}_TOPOGRAPHY_INCLUDES} PARENT_SCOPE)
endfunction()

# qv_driver_target(<target> <sources> <include dirs> <deps>): the common part, also used
# for the driver itself under source/.
function(qv_driver_target target srcs incs deps)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${incs})
    target_compile_options(${target} PRIVATE ${QV_DRIVER_COMPILE_OPTIONS})
    target_link_libraries(${target} PUBLIC qv_kal_api ${deps})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${incs})
    target_link_libraries(${target} INTERFACE qv_kal_api ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_DRIVER_LIBRARIES ${target})
endfunction()

# Collects every driver library into qv_driver_all, which tests and the host link.
function(qv_finish_driver_libraries)
  get_property(libs GLOBAL PROPERTY QV_DRIVER_LIBRARIES)
  add_library(qv_driver_all INTERFACE)
  # Static libraries of the driver refer to each other in both directions; let the
  # linker see the whole group.
  target_link_libraries(qv_driver_all INTERFACE "-Wl,--start-group" ${libs} "-Wl,--end-group")
  foreach(l ${libs})
    get_target_property(t ${l} TYPE)
    if(t STREQUAL "STATIC_LIBRARY")
      target_include_directories(qv_driver_all INTERFACE $<TARGET_PROPERTY:${l},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
endfunction()

# qv_test_directory(<dir>): every .cpp in tests/<dir>/ becomes one GoogleTest program
# named test_<dir>, linked against the whole driver and the stand-ins.
function(qv_test_directory dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  # Register-map descriptions beside the tests are generated into the test program.
  file(GLOB maps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.regmap)
  set(map_root ${CMAKE_CURRENT_BINARY_DIR}/${dir}/generated)
  qv_generate_register_maps(${map_root} map_sources ${maps})
  add_executable(test_${dir} ${srcs} ${map_sources})
  target_include_directories(test_${dir} PRIVATE ${map_root})
  target_include_directories(test_${dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/support)
  # The repository's root, for tests that run the generators (__FILE__ may be relative when a
  # compiler cache rewrites paths).
  target_compile_definitions(test_${dir} PRIVATE QV_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
                                                 QV_PYTHON="${QV_PYTHON}")
  target_link_libraries(test_${dir} PRIVATE qv_driver_all qv_sim qv_test_support GTest::gtest GTest::gmock Threads::Threads)
  # Driver classes carry no type information (-fno-rtti); test code that derives from them or
  # checks them must not ask for it either.
  target_compile_options(test_${dir} PRIVATE -Wall -Wextra -Wno-unused-parameter -fno-rtti)
  # Each test may take 300 s, or qv_test_timeout_<dir> seconds when the caller sets it.
  set(timeout 300)
  if(DEFINED qv_test_timeout_${dir})
    set(timeout ${qv_test_timeout_${dir}})
  endif()
  gtest_discover_tests(test_${dir} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${timeout})
endfunction()

# qv_storage_maps(<library> <set description>): runs the storage-map generator
# (tools/storagemapgen) on the board's map set (.storagemapset, relative to the calling folder)
# and writes the classes of the maps that belong to <library> (and the set itself, when it
# does) under ${CMAKE_BINARY_DIR}/dep_mirror/deps/<library>/includes/<header of the
# description>.h/.cpp. Sets <library>_STORAGEMAP_SOURCES and <library>_STORAGEMAP_INCLUDES in
# the caller's scope, for qv_driver_library(<library> SOURCES ... INCLUDES ...).
function(qv_storage_maps library set)
  get_filename_component(set ${set} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/dep_mirror/deps/${library}/includes)
  qv_storage_map_generator_files(inputs "--set;${set}")
  qv_run_storage_map_generator(outputs --set ${set} --library ${library} --out-dir ${root}
                               --list-outputs)
  file(GLOB generator ${PROJECT_SOURCE_DIR}/tools/storagemapgen/*.py
       ${PROJECT_SOURCE_DIR}/tools/gencommon/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/storagemapgen/storagemapgen.py
            --set ${set} --library ${library} --out-dir ${root}
    DEPENDS ${generator} ${inputs}
    COMMENT "Generating the storage maps of ${library}"
    VERBATIM)
  list(FILTER outputs INCLUDE REGEX "\\.cpp$")
  set(${library}_STORAGEMAP_SOURCES ${outputs} PARENT_SCOPE)
  set(${library}_STORAGEMAP_INCLUDES ${root} PARENT_SCOPE)
endfunction()

# The description files a generator run reads (configure again when one changes).
function(qv_storage_map_generator_files out_var arguments)
  qv_run_storage_map_generator(inputs ${arguments} --list-inputs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

# Runs the generator at configure time and returns its output lines.
function(qv_run_storage_map_generator out_var)
  execute_process(
    COMMAND ${QV_PYTHON} ${PROJECT_SOURCE_DIR}/tools/storagemapgen/storagemapgen.py ${ARGN}
    OUTPUT_VARIABLE lines
    ERROR_VARIABLE errors
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "storagemapgen: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${lines}")
  list(FILTER lines EXCLUDE REGEX "^$")
  set(${out_var} ${lines} PARENT_SCOPE)
endfunction()
