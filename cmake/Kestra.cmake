# Helpers shared by every folder of the tree.

# Test environment: testing/test_main.cpp gives every test process its own config, data
# and runtime folders under the build tree's test-home, and its own COM class registry.
set(KESTRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${KESTRA_TEST_HOME})

# Python peers and checks run under the distribution's interpreter: a python3 found first on
# PATH (a version manager's) may lack Debian's modules (testing/programs/programs.list).
set(KESTRA_PYTHON3 /usr/bin/python3)

add_custom_target(sanitize_tests)
add_custom_target(tsan_tests)

# The four entry points of every in-process COM server.
set(KESTRA_COM_SERVER_EXPORTS DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
# Each module's declared exports, one file per module at the module's place in the run-time
# tree (<dest>/<name>.so.exports); the export test compares every module of build/out with it.
set(KESTRA_EXPORTS_DIR ${CMAKE_BINARY_DIR}/module-exports)

# kestra_add_module(<Deliverable> SOURCES ... EXPORTS <symbol>... | COM_SERVER
#                   [LIBS ...] [DEST <subfolder of build/out>] [FILE <stem>])
# Declares a plug-in or COM-server module named exactly like its deliverable
# ("DecodeH264.so", no "lib" prefix), placed in the run-time tree (default: KestraLib/).
# FILE names the file where the run-time tree wants another stem than the target's
# (ToolSnapshot installs as ToolbarItem/ToolbarSnapshot.so).
# Hidden visibility and -Bsymbolic keep each module's copy of the core library its own; a
# version script made from EXPORTS (plus the COM entry points for COM_SERVER) keeps every
# other symbol, the standard library's template instances included, inside the module.
function(kestra_add_module name)
  cmake_parse_arguments(M "COM_SERVER" "DEST;FILE" "SOURCES;LIBS;EXPORTS" ${ARGN})
  if(NOT DEFINED M_DEST)
    set(M_DEST KestraLib)
  endif()
  if(NOT DEFINED M_FILE)
    set(M_FILE ${name})
  endif()
  # Modules of the product's run-time tree (not the test modules), for the target player_runtime.
  if(NOT M_DEST STREQUAL "testmodules")
    set_property(GLOBAL APPEND PROPERTY KESTRA_RUNTIME_MODULES ${name})
  endif()
  set(exports ${M_EXPORTS})
  if(M_COM_SERVER)
    list(APPEND exports ${KESTRA_COM_SERVER_EXPORTS})
  endif()
  if(NOT exports)
    message(FATAL_ERROR "kestra_add_module(${name}): declare the module's EXPORTS (or COM_SERVER)")
  endif()
  list(REMOVE_DUPLICATES exports)
  list(SORT exports)
  cmake_path(APPEND KESTRA_EXPORTS_DIR ${M_DEST} "${M_FILE}.so.exports" OUTPUT_VARIABLE list_file)
  cmake_path(NORMAL_PATH list_file)
  list(JOIN exports "\n" lines)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n" @ONLY)
  list(JOIN exports ";\n    " globals)
  set(map_file ${KESTRA_EXPORTS_DIR}/maps/${name}.map)
  file(CONFIGURE OUTPUT ${map_file}
       CONTENT "/* Made by kestra_add_module from the module's declared exports. */\n{\n  global:\n    ${globals};\n  local: *;\n};\n"
       @ONLY)

  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${M_FILE}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${KESTRA_OUT}/${M_DEST})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--version-script=${map_file})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map_file})
  if(M_LIBS)
    target_link_libraries(${name} PRIVATE ${M_LIBS})
  endif()
endfunction()

# kestra_add_test(<name> SOURCES ... [LIBS ...] [DEPENDS targets...] [SANITIZE] [TSAN]
#                  [QT | QT_WIDGETS] [SOAK] [SERIAL])
# A GoogleTest executable registered with CTest. SANITIZE: also built and run by the
# address/undefined sanitizer pass of tools/test; TSAN: by the thread sanitizer pass.
# QT: the Qt test main with a QGuiApplication; QT_WIDGETS: with a QApplication.
# SOAK: tests that run for minutes (KESTRA_SOAK_SECONDS: 600, or 60 in a sanitizer build, when
# the environment holds KESTRA_SOAK=full as tools/test sets it; a short run otherwise):
# label suffix "-soak" (ctest -LE soak leaves them out), a 30-minute time-out, and a high
# cost so that a parallel ctest starts them first and runs the short tests beside them.
# SERIAL: tests that play in real time against an outside server (a sound server): ctest runs
# them alone, so that a loaded machine cannot starve them into a false failure.
# KESTRA_REGSVR names the regsvr tool, which every test depends on.
function(kestra_add_test name)
  cmake_parse_arguments(T "SANITIZE;TSAN;QT;QT_WIDGETS;SOAK;SERIAL" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(T_QT OR T_QT_WIDGETS)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/testing/qt_test_main.cpp)
    if(T_QT_WIDGETS)
      target_link_libraries(${name} PRIVATE Qt6::Widgets)
      target_compile_definitions(${name} PRIVATE KESTRA_QT_WIDGETS)
    else()
      target_link_libraries(${name} PRIVATE Qt6::Gui)
    endif()
  else()
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/testing/test_main.cpp)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    KESTRA_OUT_DIR="${KESTRA_OUT}"
    KESTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTRA_TEST_HOME="${KESTRA_TEST_HOME}"
    KESTRA_REGSVR="${CMAKE_BINARY_DIR}/bin/regsvr")
  if(TARGET regsvr)
    add_dependencies(${name} regsvr)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # One label per test (a list does not survive gtest_discover_tests): "plain",
  # "sanitize", "tsan" or "sanitize-tsan"; ctest -L matches them as regular expressions.
  set(label "")
  if(T_SANITIZE)
    set(label "sanitize")
    add_dependencies(sanitize_tests ${name})
  endif()
  if(T_TSAN)
    if(label)
      set(label "${label}-tsan")
    else()
      set(label "tsan")
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
  if(NOT label)
    set(label "plain")
  endif()
  set(timeout 300)
  set(cost 0)
  if(T_SOAK)
    set(label "${label}-soak")
    set(timeout 1800)
    set(cost 100000)
    if(KESTRA_SANITIZE)
      target_compile_definitions(${name} PRIVATE KESTRA_SOAK_SECONDS=60)
    else()
      target_compile_definitions(${name} PRIVATE KESTRA_SOAK_SECONDS=600)
    endif()
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${timeout} COST ${cost} RUN_SERIAL ${serial})
endfunction()

# kestra_glob_library(<name> <folder>): a static library of every <folder>/src/**/*.cpp with
# <folder>/include as its public include folder. New sources join without editing CMake.
function(kestra_glob_library name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/src/*.cpp ${folder}/src/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${folder}/include)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${folder}/include)
  endif()
endfunction()

# kestra_glob_tests(<name> <folder> [LIBS ...] [SANITIZE] [TSAN] [QT | QT_WIDGETS] [SOAK] [SERIAL]): one test
# executable of every <folder>/*_test.cpp; the flags as for kestra_add_test.
function(kestra_glob_tests name folder)
  cmake_parse_arguments(G "SANITIZE;TSAN;QT;QT_WIDGETS;SOAK;SERIAL" "" "LIBS;DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  set(flags)
  foreach(flag SANITIZE TSAN QT QT_WIDGETS SOAK SERIAL)
    if(G_${flag})
      list(APPEND flags ${flag})
    endif()
  endforeach()
  if(sources)
    kestra_add_test(${name} SOURCES ${sources} LIBS ${G_LIBS} DEPENDS ${G_DEPENDS} ${flags})
  endif()
endfunction()

# kestra_add_subfolders(): adds every direct sub-folder of the current folder that has a
# CMakeLists.txt (one deliverable, one folder).
function(kestra_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Fuzz targets (libFuzzer). A separate clang build configured with -DKESTRA_FUZZ=ON
# (tools/fuzz makes it in build-fuzz/) instruments every library for the fuzzer and
# AddressSanitizer; the target fuzz_targets builds each fuzz target into <build>/fuzz/.
option(KESTRA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
add_custom_target(fuzz_targets)
if(KESTRA_FUZZ)
  # clang links its ASan runtime into executables only, so shared libraries and modules
  # (linked with --no-undefined) stay uninstrumented; fuzz targets link static libraries.
  set(fuzz_instrument "$<NOT:$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>>")
  add_compile_options("$<${fuzz_instrument}:-fsanitize=fuzzer-no-link,address;-fno-omit-frame-pointer>")
  add_link_options("$<${fuzz_instrument}:-fsanitize=address>")
endif()

# kestra_add_fuzz_target(<name> SOURCES ... [SEEDS ...] [LIBS ...])
# <name> is the libFuzzer program, found by tools/fuzz in <build>/fuzz/. SEEDS are the
# sources of <name>_seeds, which writes the seed corpus (made at run time) into the folder
# given as its argument. Declared only in a KESTRA_FUZZ build; put the sources in a fuzz/
# folder beside the code they exercise.
function(kestra_add_fuzz_target name)
  if(NOT KESTRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;SEEDS;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
  if(F_SEEDS)
    add_executable(${name}_seeds ${F_SEEDS})
    target_link_libraries(${name}_seeds PRIVATE ${F_LIBS})
    set_target_properties(${name}_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${name}_seeds)
  endif()
endfunction()
