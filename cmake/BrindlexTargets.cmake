# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that keep the layering honest.
#
# Every library of ours has an include root of its own below
# build/include/<target>/, holding links to its own public headers only. A
# source file therefore finds "browser/records.h" only when its target links
# brindlex_browser (directly or through a library that does): an #include has
# to follow a link that CMake declares.

# brindlex_expose_headers(<target> PREFIX <prefix> [HEADERS <file>...])
#   Links each header (default: the *.h files of the calling folder) into
#   build/include/<target>/<prefix>/ and makes that folder <target>'s public
#   include root.
function(brindlex_expose_headers target)
  cmake_parse_arguments(arg "" "PREFIX" "HEADERS" ${ARGN})
  if(NOT arg_PREFIX)
    message(FATAL_ERROR "brindlex_expose_headers(${target}): PREFIX is required")
  endif()
  if(NOT arg_HEADERS)
    file(GLOB arg_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made anew at every configure, so a header that moved away leaves no
  # stale link behind.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${arg_PREFIX})
  foreach(h IN LISTS arg_HEADERS)
    get_filename_component(abs ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(name ${abs} NAME)
    file(CREATE_LINK ${abs} ${root}/${arg_PREFIX}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  target_sources(${target} PRIVATE ${arg_HEADERS})
endfunction()

# brindlex_library(<name> PREFIX <prefix> SOURCES <file>... [LINKS <target>...])
#   A static library of the calling folder, its headers exposed under
#   <prefix>/, linking LINKS publicly.
function(brindlex_library name)
  cmake_parse_arguments(arg "" "PREFIX" "SOURCES;LINKS;HEADERS" ${ARGN})
  # Folders are added bottom-up, so a library of ours that is not defined yet
  # sits on a higher layer: linking it would point the arrow downwards.
  foreach(l IN LISTS arg_LINKS)
    if(l MATCHES "^(brindlex_|bx_)" AND NOT TARGET ${l})
      message(FATAL_ERROR "${name} links ${l}, which is not defined yet: "
                          "a library may link only the layers below it")
    endif()
  endforeach()
  add_library(${name} STATIC ${arg_SOURCES})
  if(arg_HEADERS)
    brindlex_expose_headers(${name} PREFIX ${arg_PREFIX} HEADERS ${arg_HEADERS})
  else()
    brindlex_expose_headers(${name} PREFIX ${arg_PREFIX})
  endif()
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
endfunction()

# brindlex_apply_warnings(<folder>)
#   Links brindlex_warnings into every library and program defined in
#   <folder> and below, except third-party sources under BRINDLEX_DEPS_DIR,
#   which keep their own flags.
function(brindlex_apply_warnings dir)
  get_property(src DIRECTORY ${dir} PROPERTY SOURCE_DIR)
  cmake_path(IS_PREFIX BRINDLEX_DEPS_DIR "${src}" NORMALIZE third_party)
  if(third_party)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${t} PRIVATE brindlex_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    brindlex_apply_warnings(${d})
  endforeach()
endfunction()

# brindlex_test_program(<target> [SOURCES <file>...] [GLOB <pattern>...]
#                       LINKS <target>... [DEFINES <definition>...]
#                       [INCLUDES <folder>...] [DEPENDS <target>...]
#                       [QT_OFFSCREEN] [WORKING_DIRECTORY <folder>])
#   The test program of a tests/<folder>: SOURCES and the files of the folder
#   matching GLOB (*_test.cpp, say), linking LINKS, built after the
#   localisation tables (they sit beside the program) and DEPENDS. Each of its
#   gtest tests is the ctest test of the same name (Suite.Name), listed when
#   ctest runs; QT_OFFSCREEN runs them on Qt's offscreen platform.
#
# brindlex_test_program(<test> COMMAND <command> [<argument>...]
#                       [ENVIRONMENT <VAR=value>...] [TIMEOUT <seconds>]
#                       [SKIP_RETURN_CODE <code>] [RUN_SERIAL])
#   A test that runs a command (a script that drives a real program, a
#   validator) as the ctest test <test>. RUN_SERIAL for the ones that drive a
#   window with xdotool: they run alone.
function(brindlex_test_program name)
  cmake_parse_arguments(arg "QT_OFFSCREEN;RUN_SERIAL" "WORKING_DIRECTORY;TIMEOUT;SKIP_RETURN_CODE"
                        "SOURCES;GLOB;LINKS;DEFINES;INCLUDES;DEPENDS;ENVIRONMENT;COMMAND" ${ARGN})
  if(arg_COMMAND)
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    if(arg_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    set(properties)
    foreach(p TIMEOUT SKIP_RETURN_CODE)
      if(DEFINED arg_${p})
        list(APPEND properties ${p} ${arg_${p}})
      endif()
    endforeach()
    if(arg_RUN_SERIAL)
      list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(properties)
      set_tests_properties(${name} PROPERTIES ${properties})
    endif()
    return()
  endif()
  set(sources ${arg_SOURCES})
  foreach(pattern IN LISTS arg_GLOB)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND sources ${found})
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
  if(arg_DEFINES)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_INCLUDES)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  endif()
  add_dependencies(${name} brindlex_resources ${arg_DEPENDS})
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(arg_WORKING_DIRECTORY)
    list(APPEND discovery WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  if(arg_QT_OFFSCREEN)
    list(APPEND discovery PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} ${discovery})
endfunction()

# brindlex_add_fuzzer(<name> SOURCE <file> TEST <ctest name> LINKS <lib>...
#                     [INSTRUMENT <lib>...] SEEDS <dir> ARGS <libFuzzer option>...)
#   A libFuzzer program, built only with BRINDLEX_BUILD_FUZZERS and a clang
#   that has -fsanitize=fuzzer: coverage feedback (and the address sanitizer)
#   in the INSTRUMENT libraries as well, and a short bounded run under ctest
#   named TEST. New inputs go to the build tree's corpus, never into SEEDS.
#   Longer runs by hand: bin/<name> -max_total_time=600 NEW_CORPUS_DIR SEEDS
function(brindlex_add_fuzzer name)
  cmake_parse_arguments(arg "" "SOURCE;SEEDS;TEST" "LINKS;INSTRUMENT;ARGS" ${ARGN})
  if(NOT BRINDLEX_BUILD_FUZZERS)
    return()
  endif()
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND BRINDLEX_HAVE_LIBFUZZER))
    message(WARNING "BRINDLEX_BUILD_FUZZERS needs clang with -fsanitize=fuzzer; ${name} is not built")
    return()
  endif()
  foreach(lib IN LISTS arg_INSTRUMENT)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address)
    # Whatever links an instrumented library links the sanitizer's runtime
    # too (it also answers the coverage hooks).
    target_link_options(${lib} INTERFACE -fsanitize=address)
  endforeach()
  add_executable(${name} ${arg_SOURCE})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${arg_TEST}
    COMMAND ${name} ${arg_ARGS} ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus ${arg_SEEDS})
endfunction()

# A module of the program (platform/programmodule.h), which `OWNER` opens on
# first use: OUTPUT.so beside the programs and in lib*/brindlex when
# installed, with hidden symbols and no undefined one. The hash of its
# table's header `TABLE` is the abi tag, defined as `ABI_DEFINE` for the
# module and, publicly, for the owner, so a module of another build is
# refused. The module sees the owner's headers but links only `LINKS`.
function(brindlex_program_module target)
  cmake_parse_arguments(arg "" "OUTPUT;TABLE;ABI_DEFINE;OWNER" "SOURCES;LINKS" ${ARGN})
  file(SHA256 ${CMAKE_CURRENT_SOURCE_DIR}/${arg_TABLE} abi)
  string(SUBSTRING ${abi} 0 16 abi)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_TABLE})
  set(definition ${arg_ABI_DEFINE}="${PROJECT_VERSION}-${abi}")
  target_compile_definitions(${arg_OWNER} PUBLIC ${definition})
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${arg_OUTPUT}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ${definition})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${arg_OWNER})
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  target_link_libraries(${target} PRIVATE ${arg_LINKS})
  add_dependencies(${arg_OWNER} ${target})
  include(GNUInstallDirs)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/brindlex)
endfunction()
