# Build helpers shared by every folder.
#
# Driver code (everything under dep_mirror/ and source/) is built the way kernel code
# is built: no exceptions, no RTTI, warnings are errors. Stand-ins, tools and tests use
# the normal C++ runtime.

set(QV_DRIVER_COMPILE_OPTIONS
    -fno-exceptions -fno-rtti -Wall -Wextra -Werror -Wno-unused-parameter
    -fno-strict-aliasing)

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
  add_executable(test_${dir} ${srcs})
  target_include_directories(test_${dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(test_${dir} PRIVATE qv_driver_all qv_sim qv_test_support GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(test_${dir} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  gtest_discover_tests(test_${dir} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()
