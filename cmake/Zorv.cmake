# Helpers shared by every folder's CMakeLists.txt.
#
# One folder is one library. zorv_library() builds it from the folder's *.cpp
# files (tests and fuzz targets excluded), builds one test program from its
# *_test.cpp files and *_fuzz.cpp targets (whose committed corpora the test
# program replays), and labels the tests with the folder's path so that
# `ctest -L messaging` runs one folder.

function(zorv_setup_compiler)
  add_compile_options(-Wall -Wextra -Wformat=2 -Werror=format-security)
  # Test programs carry every library's debug information: compressed, a
  # sanitizer build's programs take about a third of the disk (the sanitizers
  # and gdb read compressed sections).
  add_link_options(-Wl,--compress-debug-sections=zlib)
  # An optimised program (no sanitizer, no fuzzing) keeps only the code and
  # data it can reach: each function and object in a section of its own,
  # and the linker drops the sections nothing refers to. Its relative
  # relocations (one per pointer in its tables, which the loader reads at
  # each start) are packed, where the GNU linker can (2.38 on): 70 KB
  # against 700. Less of the program is mapped, and fewer of its pages are
  # resident (the kernel maps the pages around each page run).
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  set(packed_relocations FALSE)
  if(NOT ZORV_SANITIZE AND NOT ZORV_BUILD_FUZZ)
    add_compile_options($<${optimised}:-ffunction-sections> $<${optimised}:-fdata-sections>)
    add_link_options($<${optimised}:-Wl,--gc-sections>)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=bfd;-Wl,-z,pack-relative-relocs" ZORV_PACKED_RELOCATIONS)
    if(ZORV_PACKED_RELOCATIONS)
      set(packed_relocations TRUE)
      add_link_options($<${optimised}:-fuse-ld=bfd> $<${optimised}:-Wl,-z,pack-relative-relocs>)
    endif()
  endif()
  # LLVM's linker links a sanitizer build's test programs several times
  # faster than the GNU linker (scripts/setup installs it); without it the
  # compiler's default linker does. It leaves the optimised programs whose
  # relocations the GNU linker packs (this one cannot mark them as the C
  # library wants).
  find_program(ZORV_LLD ld.lld)
  if(ZORV_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    if(packed_relocations)
      add_link_options($<$<NOT:${optimised}>:-fuse-ld=lld>)
    else()
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
  if(ZORV_WERROR)
    add_compile_options(-Werror)
  endif()
  if(ZORV_SANITIZE)
    add_compile_options(-fsanitize=${ZORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ZORV_SANITIZE})
  endif()
  if(ZORV_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    # ccache caches compiles that take a precompiled header only when told
    # that its macros and __TIME__ do not matter (its manual, "Precompiled
    # headers"); clang's header must carry no time stamp for it.
    find_program(ZORV_ENV env)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZORV_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros
        ${CMAKE_CXX_COMPILER_LAUNCHER} PARENT_SCOPE)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  if(ZORV_BUILD_FUZZ)
    # Coverage for libFuzzer in every library; only fuzz_* programs take its main.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Folder path relative to the source root, and the target name made from it
# ("framework/tables" -> "framework_tables").
function(zorv_folder_names OUT_PATH OUT_TARGET)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" target "${rel}")
  set(${OUT_PATH} "${rel}" PARENT_SCOPE)
  set(${OUT_TARGET} "${target}" PARENT_SCOPE)
endfunction()

# zorv_library([QT] DEPS <libs>... [TEST_DEPS <libs>...] [TEST_ENV VAR=value...])
# QT: the folder's classes use Qt's meta-objects (moc runs on them) and its
# tests run on Qt's offscreen platform with QtTest available.
function(zorv_library)
  cmake_parse_arguments(Z "QT" "" "DEPS;TEST_DEPS;TEST_ENV" ${ARGN})
  if(Z_QT)
    list(APPEND Z_TEST_DEPS Qt6::Test)
    # Qt's own leaks and the races the sanitizers cannot judge inside Qt
    # (scripts/*-ui.supp); the thread sanitizer's options are those of
    # scripts/test plus the suppressions.
    list(APPEND Z_TEST_ENV QT_QPA_PLATFORM=offscreen
         LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-ui.supp
         TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan-ui.supp)
  endif()
  zorv_folder_names(path target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests ${sources})
  set(fuzzers ${sources})
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz|main)\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER fuzzers INCLUDE REGEX "_fuzz\\.cpp$")

  if(sources)
    add_library(${target} STATIC ${sources})
    set_property(GLOBAL APPEND PROPERTY ZORV_PCH_CANDIDATES ${target})
    if(Z_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${Z_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${Z_DEPS})
  endif()

  if((tests OR fuzzers) AND ZORV_BUILD_TESTS)
    set(test_target ${target}_tests)
    add_executable(${test_target} ${tests} ${fuzzers})
    if(ZORV_TEST_CXX_FLAGS)
      separate_arguments(test_flags UNIX_COMMAND "${ZORV_TEST_CXX_FLAGS}")
      target_compile_options(${test_target} PRIVATE ${test_flags})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZORV_PCH_CANDIDATES ${test_target})
    if(Z_QT)
      set_target_properties(${test_target} PROPERTIES AUTOMOC ON)
    endif()
    target_link_libraries(${test_target} PRIVATE ${target} ${Z_TEST_DEPS} zorv_fuzz_support
                          zorv_test_paths GTest::gmock GTest::gtest_main Threads::Threads
                          zorv_version_block)
    # The tree's absolute paths come from zorv_test_paths (support/testpaths),
    # not from here: the compiler cache serves every clone the same units.
    target_compile_definitions(${test_target} PRIVATE ZORV_FOLDER="${path}")
    if(fuzzers)
      target_sources(${test_target} PRIVATE ${PROJECT_SOURCE_DIR}/support/fuzz/FuzzReplay_test.cpp)
    endif()
    # Logs and traces of a framework that a test starts stay in the build
    # tree, not in the user's state folder.
    set(environment "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state")
    # The folder's own variables: gtest_discover_tests passes a property value
    # of one list element only, so they come through env(1), which runs the
    # discovery and every test.
    if(Z_TEST_ENV)
      set_property(TARGET ${test_target} PROPERTY CROSSCOMPILING_EMULATOR env ${Z_TEST_ENV})
    endif()
    # Listing a large sanitizer-built test program takes longer than the
    # default 5 s on a loaded machine; a listing that times out fails the
    # whole program's tests.
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_PREFIX "${path}:"
      PROPERTIES LABELS "${path}" TIMEOUT 300 ENVIRONMENT "${environment}")
  endif()

  if(ZORV_BUILD_FUZZ)
    foreach(fuzzer IN LISTS fuzzers)
      get_filename_component(name ${fuzzer} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" name "${name}")
      add_executable(fuzz_${name} ${fuzzer})
      target_compile_definitions(fuzz_${name} PRIVATE ZORV_FUZZ_LIBFUZZER=1)
      target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(fuzz_${name} PRIVATE ${target} ${Z_TEST_DEPS} zorv_fuzz_support)
    endforeach()
  endif()
endfunction()

# Precompiled headers, shared: parsing Qt's widget headers takes a Qt source
# half its compile time under the sanitizers, and gtest's a light test
# source about a sixth. Each header costs about 15 s and 130-230 MB to
# build, so a few shared ones serve every folder (REUSE_FROM) instead of one
# per target: Qt's headers for every target that uses Qt (with and without
# its keywords, QT_NO_KEYWORDS, which changes what those headers define), and
# gtest's for every other test program. GCC takes a shared header only where
# the compile options that reach into it match; -Winvalid-pch (an error
# under ZORV_WERROR) says when a target's do not. A target leaves them with
# set_target_properties(<target> PROPERTIES ZORV_PCH OFF).
# Measured under CI's flags on a busy machine, one source at a time: a light
# test source 10-20 % faster with gtest's header, a Qt source 10-25 % with
# Qt's. Opt-in (-DZORV_PCH=ON): a whole build under it has not been run yet.
set(ZORV_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable>
    <cstdint> <cstdio> <cstring> <deque> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <thread> <unordered_map> <vector>)
set(ZORV_PCH_QT <QApplication> <QComboBox> <QEvent> <QFont> <QFontMetrics> <QImage>
    <QKeyEvent> <QLineEdit> <QListWidget> <QMouseEvent> <QPainter> <QPalette>
    <QPixmap> <QPlainTextEdit> <QPointer> <QScreen> <QString> <QTimer>
    <QTreeWidget> <QWidget>)
set(ZORV_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# What of Qt reaches <target> through what it links: sets <out_qt> when it
# uses Qt, <out_keywordless> when QT_NO_KEYWORDS reaches it.
function(zorv_qt_usage target out_qt out_keywordless)
  set(qt OFF)
  set(keywordless OFF)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if("QT_NO_KEYWORDS" IN_LIST definitions)
    set(keywordless ON)
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(NOT item OR item IN_LIST seen OR item MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6::")
      set(qt ON)
    elseif(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(definitions ${item} INTERFACE_COMPILE_DEFINITIONS)
      if("QT_NO_KEYWORDS" IN_LIST definitions)
        set(keywordless ON)
      endif()
      get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND pending ${more})
      endif()
    endif()
  endwhile()
  set(${out_qt} ${qt} PARENT_SCOPE)
  set(${out_keywordless} ${keywordless} PARENT_SCOPE)
endfunction()

# zorv_precompile_headers(): after every folder is added (top CMakeLists.txt).
function(zorv_precompile_headers)
  if(NOT ZORV_PCH)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/zorv_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Carries a shared precompiled header.\n")
  add_library(zorv_pch_qt STATIC ${source})
  target_link_libraries(zorv_pch_qt PRIVATE Qt6::Widgets Qt6::Gui Qt6::Core)
  target_precompile_headers(zorv_pch_qt PRIVATE ${ZORV_PCH_STD} ${ZORV_PCH_QT})
  add_library(zorv_pch_qt_keywordless STATIC ${source})
  target_link_libraries(zorv_pch_qt_keywordless PRIVATE Qt6::Widgets Qt6::Gui Qt6::Core)
  target_compile_definitions(zorv_pch_qt_keywordless PRIVATE QT_NO_KEYWORDS)
  target_precompile_headers(zorv_pch_qt_keywordless PRIVATE ${ZORV_PCH_STD} ${ZORV_PCH_QT})
  if(ZORV_BUILD_TESTS)
    add_library(zorv_pch_tests STATIC ${source})
    target_link_libraries(zorv_pch_tests PRIVATE GTest::gmock GTest::gtest Threads::Threads)
    target_precompile_headers(zorv_pch_tests PRIVATE ${ZORV_PCH_STD} ${ZORV_PCH_TEST})
  endif()

  get_property(candidates GLOBAL PROPERTY ZORV_PCH_CANDIDATES)
  foreach(target IN LISTS candidates)
    get_target_property(wanted ${target} ZORV_PCH)
    if(wanted STREQUAL "OFF")
      continue()
    endif()
    zorv_qt_usage(${target} qt keywordless)
    get_target_property(type ${target} TYPE)
    if(qt AND keywordless)
      target_precompile_headers(${target} REUSE_FROM zorv_pch_qt_keywordless)
    elseif(qt)
      target_precompile_headers(${target} REUSE_FROM zorv_pch_qt)
    elseif(type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM zorv_pch_tests)
    endif()
  endforeach()
endfunction()

# zorv_test_path(<test target> <macro> <path> [SOURCE]): <macro> is, in the
# target's sources, the std::string of <path>, a file or folder in the build
# tree (in the source tree with SOURCE; generator expressions allowed). It
# reaches the compile as relative to its tree, from ZORV_BINARY_DIR or
# ZORV_SOURCE_DIR (support/testpaths/TestPaths.h, which the sources include):
# an absolute path would make the source differ between two clones of the
# tree, and the compiler cache would compile it afresh in each.
function(zorv_test_path test_target macro path)
  cmake_parse_arguments(Z "SOURCE" "" "" ${ARGN})
  if(Z_SOURCE)
    set(tree ZORV_SOURCE_DIR)
    set(root ${PROJECT_SOURCE_DIR})
  else()
    set(tree ZORV_BINARY_DIR)
    set(root ${PROJECT_BINARY_DIR})
  endif()
  target_compile_definitions(${test_target} PRIVATE
    "${macro}=(${tree}+\"/$<PATH:RELATIVE_PATH,${path},${root}>\")")
endfunction()

# zorv_test_package(<prefix> <pkg-config module>): a package that only tests
# (or benchmarks) use, looked up only when they are built, so that a build of
# the program alone does not ask for it; its target is PkgConfig::<prefix>.
macro(zorv_test_package prefix module)
  if(ZORV_BUILD_TESTS)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  endif()
endmacro()

# zorv_executable(NAME <name> SOURCES <files>... DEPS <libs>...)
function(zorv_executable)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_link_libraries(${Z_NAME} PRIVATE ${Z_DEPS} zorv_version_block)
endfunction()

# zorv_start_order(<target> <list>): an optimised build links the functions
# named in <list> (one symbol a line, '#' lines are comments; recorded by
# bench/start-order.sh) together, ahead of the rest of the program's code.
# The kernel maps the pages around each page a program runs, so a start
# that runs code all over the program keeps most of it resident; with the
# functions it runs side by side, it keeps those. A linker script that adds
# one output section before .text (the linker's own script stays); names
# the code no longer has match nothing. Only where every function has a
# section of its own (optimised builds without sanitizers, see above).
function(zorv_start_order target list)
  if(ZORV_SANITIZE OR ZORV_BUILD_FUZZ)
    return()
  endif()
  file(STRINGS ${list} names REGEX "^[^#]")
  list(TRANSFORM names PREPEND "    *(.text.")
  list(TRANSFORM names APPEND ")")
  list(JOIN names "\n" sections)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-start-order.ld)
  file(GENERATE OUTPUT ${script}
       CONTENT "SECTIONS\n{\n  .text.startorder :\n  {\n${sections}\n  }\n}\nINSERT BEFORE .text;\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wl,-T,${script}>)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
