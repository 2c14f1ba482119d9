# Helpers shared by every folder's CMakeLists.txt.

set(TRAZZO_WARNINGS -Wall -Wextra)

# Windows 10 and later (thread descriptions, the dark title bar), the Unicode forms of the API,
# and no min/max macros to break std::min.
if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX _USE_MATH_DEFINES)
endif()

# trazzo_windows_version_info(<target> <description>): on Windows, <target> carries the version
# information Explorer shows (cmake/windows/version_info.rc.in), with <description> as what
# the file is.
function(trazzo_windows_version_info target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(TRAZZO_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(TRAZZO_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  get_target_property(TRAZZO_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT TRAZZO_INTERNAL_NAME)
    set(TRAZZO_INTERNAL_NAME ${target})
  endif()
  set(TRAZZO_FILE_NAME ${TRAZZO_INTERNAL_NAME}${suffix})
  set(TRAZZO_FILE_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# trazzo_layer_roots(): for each folder of TRAZZO_LAYERS an include root in the build tree,
# layers/<folder>/, with a link to src/<name> for the folder itself, for every folder of the
# rows before its own, and for each folder of its own row that cmake/layer-exceptions.txt
# lets it include. Code under src/<folder> sees src/ only through that root, so that an
# include its row may not make fails with "No such file or directory". The links are
# symbolic links, or junctions on a Windows host, where they need no special right.
function(trazzo_layer_roots)
  set(exceptions_file ${CMAKE_SOURCE_DIR}/cmake/layer-exceptions.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exceptions_file})
  file(STRINGS ${exceptions_file} exceptions REGEX "^src/")
  set(earlier)
  foreach(row IN LISTS TRAZZO_LAYERS)
    string(REPLACE " " ";" row "${row}")
    foreach(folder IN LISTS row)
      set(visible ${earlier} ${folder})
      foreach(exception IN LISTS exceptions)
        if(exception MATCHES "^src/${folder}/[^ ]+ +([a-z_]+)/")
          list(APPEND visible ${CMAKE_MATCH_1})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES visible)
      set(root ${CMAKE_BINARY_DIR}/layers/${folder})
      file(REMOVE_RECURSE ${root})
      file(MAKE_DIRECTORY ${root})
      foreach(name IN LISTS visible)
        if(CMAKE_HOST_WIN32)
          file(TO_NATIVE_PATH ${root}/${name} link)
          file(TO_NATIVE_PATH ${CMAKE_SOURCE_DIR}/src/${name} target)
          execute_process(COMMAND cmd /c mklink /J ${link} ${target} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
        else()
          file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
        endif()
      endforeach()
    endforeach()
    list(APPEND earlier ${row})
  endforeach()
endfunction()

# trazzo_layer_root(<target>): <target>, built from sources under src/<folder>/, includes
# through that folder's root (trazzo_layer_roots), as "core/natural_sort.hpp".
function(trazzo_layer_root target)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/${folder})
endfunction()

# trazzo_library(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# Defines the static library trazzo_<name>, which includes through its folder's root.
# Without SOURCES it takes every .cpp file under the calling folder.
function(trazzo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(trazzo_${name} STATIC ${ARG_SOURCES})
  trazzo_layer_root(trazzo_${name})
  target_compile_options(trazzo_${name} PRIVATE ${TRAZZO_WARNINGS})
  target_link_libraries(trazzo_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# trazzo_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT VAR=value ...]
#             [STARTS_AS_PROGRAM] [THREAD_SANITIZED])
# A GoogleTest executable registered with CTest. Tests labelled "ui" need a display;
# every other test carries the label "unit" and runs in the sanitizer build too. A program that
# makes plot items has plotting started before its first test, unless STARTS_AS_PROGRAM says its
# tests start the window as the program does, which starts plotting itself. THREAD_SANITIZED:
# the ThreadSanitizer build (preset tsan) runs it, under the label tsan.
function(trazzo_test name)
  cmake_parse_arguments(ARG "STARTS_AS_PROGRAM;THREAD_SANITIZED" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if("ui" IN_LIST ARG_LABELS AND NOT TRAZZO_BUILD_UI_TESTS)
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(WIN32)
    # Sources that test what only Unix has (cmake/windows/unix-only-tests.txt).
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/windows/unix-only-tests.txt unix_only REGEX "^[^#]")
    list(TRANSFORM unix_only REPLACE " .*" "")
    list(TRANSFORM unix_only PREPEND ${CMAKE_SOURCE_DIR}/tests/)
    set(sources)
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT absolute IN_LIST unix_only)
        list(APPEND sources ${source})
      endif()
    endforeach()
    set(ARG_SOURCES ${sources})
  endif()
  # Every test program points the home folder at a temporary folder, so that no test
  # writes into the real ~/.trazzo.
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/temp_home_environment.cpp)
  target_compile_options(${name} PRIVATE ${TRAZZO_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} trazzo_core GTest::gtest GTest::gmock)
  if(WIN32)
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/posix_environment.hpp)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/windows/trazzo.rc)
    # The loopback peers of tests/support/loopback_socket.hpp speak Winsock.
    target_link_libraries(${name} PRIVATE ws2_32)
  endif()
  # A program that drives the real window ends as the program does (tests/support/ui_test_main.cpp).
  if("ui" IN_LIST ARG_LABELS)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/ui_test_main.cpp)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    TRAZZO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TRAZZO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # The programs the ThreadSanitizer build runs carry the label tsan there (one label: a list
  # would not reach the discovered tests as one property).
  if(TRAZZO_THREAD_SANITIZE AND ARG_THREAD_SANITIZED)
    set(labels tsan)
  endif()
  include(GoogleTest)
  set(environment)
  # Under ThreadSanitizer the first report ends the program (a program that ends as the window
  # does would not give the exit code of its reports), with the narrow suppressions of
  # tests/tsan.supp.
  if(TRAZZO_THREAD_SANITIZE)
    list(APPEND ARG_ENVIRONMENT
         "TSAN_OPTIONS=halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  # Tests in the real window share one X server: run side by side (ctest -j), another test's
  # window or pointer would reach theirs.
  set(display_lock)
  if("ui" IN_LIST ARG_LABELS)
    set(display_lock RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${environment} ${display_lock}
                       DISCOVERY_TIMEOUT 60)
  # A program whose tests start the window as the program does starts nothing before them.
  if(NOT ARG_STARTS_AS_PROGRAM)
    set_property(GLOBAL APPEND PROPERTY TRAZZO_TEST_PROGRAMS ${name})
  endif()
endfunction()

# trazzo_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable in bench/.
function(trazzo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TRAZZO_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY TRAZZO_BENCH_PROGRAMS ${name})
endfunction()

# Whether `target` links `library`, itself or through the libraries it links.
function(trazzo_links_to result target library)
  set(${result} FALSE PARENT_SCOPE)
  set(seen)
  set(left ${target})
  while(left)
    list(POP_FRONT left current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    if(current STREQUAL library)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND left ${links})
    endif()
  endwhile()
endfunction()

# The test and benchmark programs that make plot items start plotting as the program does
# (plotting/plotting_start.hpp): a test program before its first test, a benchmark program as it
# loads. Called once every program is declared, since a program may come before the libraries it
# links.
function(trazzo_start_plotting_in_programs)
  if(NOT TARGET trazzo_plotting)
    return()
  endif()
  foreach(kind IN ITEMS TEST BENCH)
    get_property(programs GLOBAL PROPERTY TRAZZO_${kind}_PROGRAMS)
    set(start ${CMAKE_SOURCE_DIR}/bench/plotting_start.cpp)
    if(kind STREQUAL "TEST")
      set(start ${CMAKE_SOURCE_DIR}/tests/support/plotting_start_environment.cpp)
    endif()
    foreach(program IN LISTS programs)
      trazzo_links_to(makes_plot_items ${program} trazzo_plotting)
      if(makes_plot_items)
        target_sources(${program} PRIVATE ${start})
      endif()
    endforeach()
  endforeach()
endfunction()

# trazzo_stage_python(<target> <folder>): the Python sources under <folder> ship beside the
# program in <prefix>/share/trazzo/python, where the add-on runtime puts them on the module
# search path; <target> copies them there in the build tree, install() in the installed tree.
set(TRAZZO_PYTHON_STAGE ${CMAKE_BINARY_DIR}/share/trazzo/python)
function(trazzo_stage_python target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.py)
  set(staged)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${folder} ${source})
    add_custom_command(OUTPUT ${TRAZZO_PYTHON_STAGE}/${relative}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${TRAZZO_PYTHON_STAGE}/${relative}
      DEPENDS ${source})
    list(APPEND staged ${TRAZZO_PYTHON_STAGE}/${relative})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${staged})
  install(DIRECTORY ${folder}/ DESTINATION share/trazzo/python FILES_MATCHING PATTERN "*.py")
endfunction()
