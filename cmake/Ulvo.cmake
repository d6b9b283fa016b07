# Shared helpers of the build.

# Adds a top-level folder when it exists and when ULVO_ONLY does not exclude it.
function(ulvo_add_folder dir)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    return()
  endif()
  if(ULVO_ONLY AND NOT dir IN_LIST ULVO_ONLY AND NOT dir STREQUAL "tests")
    return()
  endif()
  add_subdirectory(${dir})
endfunction()

# ulvo_targets_below(<dir> <out>): every target defined in <dir> and the folders below it, for the
# build-wide passes that run once every target is known.
function(ulvo_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ulvo_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# ulvo_compiling_targets(<out>): every target of the source tree that compiles sources (programs
# and libraries), for the passes over their sources.
function(ulvo_compiling_targets out)
  ulvo_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(compiling "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND compiling ${target})
    endif()
  endforeach()
  set(${out} ${compiling} PARENT_SCOPE)
endfunction()

# ulvo_sources_in_tree(<target> <regex> <out>): the target's sources whose names match <regex>, as
# paths relative to the source tree; generator expressions and files outside the tree left out.
function(ulvo_sources_in_tree target regex out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(base ${target} SOURCE_DIR)
  set(found "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "${regex}")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${base}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    if(NOT relative MATCHES "^\\.\\./")
      list(APPEND found "${relative}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# ulvo_export_macro(<target> <MACRO>): defines <MACRO> as the export attribute while building
# <target> and as nothing for its users (hidden visibility does the rest).
function(ulvo_export_macro target macro)
  target_compile_definitions(${target} PRIVATE ${macro}_BUILD)
endfunction()

# ulvo_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [LABELS ...] [SERIAL] [LOCK name...]
#               [TIMEOUT s])
# A GoogleTest program; each test case runs as its own ctest test in its own process, with a
# private registry, runtime folder and data folders (set by the shared test main).
# LOCK: the program's tests hold these ctest resource locks, shared with other programs' tests
# that hold them (a fixed port, a device of the machine): no two tests holding one run at once,
# whether ctest or scripts/run-whole runs them.
function(ulvo_add_test name)
  if(NOT ULVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;NO_MAIN" "TIMEOUT;PREFIX" "SOURCES;LIBS;ENV;LABELS;LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ulvo_testmain)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A program that starts no thread of our code (scripts/thread-free-tests) is left out of the
  # thread sanitizer's tree; the build without sanitizers checks, while its tests run, that it
  # still starts none.
  if(name IN_LIST ULVO_THREAD_FREE_TESTS)
    if(ULVO_SANITIZE MATCHES "thread")
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    elseif(NOT ULVO_SANITIZE)
      target_link_libraries(${name} PRIVATE ulvo_threadguard)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The environment is a list inside a list of properties that gtest_discover_tests passes through
  # two more levels of CMake code: each separator needs this much escaping to arrive as ";".
  set(env "LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen;ULVO_BIN_DIR=${ULVO_OUTPUT_DIR};${T_ENV}")
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" env "${env}")
  set(props ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  set(locks ${T_LOCK})
  if(T_LOCK)
    # Tests of several programs that take turns at a lock make one chain: started first (a fresh
    # build's ctest orders by COST), the chain runs beside everything else instead of at the end.
    list(APPEND props COST 30)
  endif()
  if(T_SERIAL)
    # SERIAL: the program's tests run one at a time (they share a folder or a device of the
    # program's); other programs' tests go on beside them.
    list(APPEND locks ${name})
  endif()
  if(locks)
    # A list inside the list of properties: escaped as the environment above.
    string(REPLACE ";" "\\\\\\\\\\\\\\\\;" locks "${locks}")
    list(APPEND props RESOURCE_LOCK "${locks}")
  endif()
  # PREFIX: before every test name of the program, for programs built twice from the same
  # sources (other zones, an X server), whose tests would otherwise share names and properties.
  set(prefix)
  if(T_PREFIX)
    set(prefix TEST_PREFIX "${T_PREFIX}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${prefix}
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests PROPERTIES ${props})
endfunction()

# ulvo_add_test_support(<name> SOURCES ... [LIBS ...] [DEFINITIONS ...])
# A test helper that many test programs share, or the cases of programs built once per zone or X
# server from the same sources, compiled once per build tree: an object library that each such
# program names among its LIBS in place of listing the sources. Its objects go into every program
# that links it directly, so static registrations (test cases) and globals behave as when the
# program compiled the sources itself. LIBS give what it is compiled with and are linked by its
# programs; DEFINITIONS are its own (the form of a helper for the real data server, a path it is
# told). Share it only among programs that compiled its sources the same way: where a program's
# definitions change what a source reads, that program links another form.
function(ulvo_add_test_support name)
  if(NOT ULVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(S "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  # Built for the programs that link it only (a build of some folders may have none).
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${S_SOURCES})
  target_link_libraries(${name} PUBLIC ${S_LIBS})
  if(S_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${S_DEFINITIONS})
  endif()
endfunction()

# ulvo_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program, built by default and
# never run by the tests.
function(ulvo_add_bench name)
  if(NOT ULVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# ulvo_add_fuzz(<name> SOURCES ... [LIBS ...]): a libFuzzer program in <build>/fuzz, built by the
# target "fuzz" and run by scripts/fuzz; only with -DULVO_FUZZ=ON (clang), else nothing.
function(ulvo_add_fuzz name)
  if(NOT ULVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz ${name})
endfunction()

# ulvo_library_icons(<target> <index> <small.png> <large.png> [<index> <small> <large>]...):
# the component library <target> carries these icons in its file, as a Windows library carries
# its icon resources: each icon (numbered from 0) with a 16-pixel and a 32-pixel picture. They are
# read from the file without loading it (runtime/components/libraryicons.h).
function(ulvo_library_icons target)
  set(entries "")
  set(depends "")
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest index small large)
    get_filename_component(small ${small} ABSOLUTE)
    get_filename_component(large ${large} ABSOLUTE)
    list(APPEND entries "${index}:16:${small}" "${index}:32:${large}")
    list(APPEND depends ${small} ${large})
  endwhile()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_icons.cpp)
  string(REPLACE ";" "|" entryText "${entries}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} "-DICONS=${entryText}"
            -P ${CMAKE_SOURCE_DIR}/runtime/components/embedicons.cmake
    DEPENDS ${depends} ${CMAKE_SOURCE_DIR}/runtime/components/embedicons.cmake
    COMMENT "Embedding the icons of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# ulvo_embed_translation(<target> <ts file> <qm name> <resource name> <comment>)
# Compiles the Qt translation <ts file> (relative to the calling folder) with lrelease
# (qttools5-dev-tools) and builds it into <target> as ":/translations/<qm name>"; code outside
# the target's own library reaches it after Q_INIT_RESOURCE(<resource name>).
function(ulvo_embed_translation target ts qm name comment)
  find_program(ULVO_LRELEASE lrelease HINTS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin NO_DEFAULT_PATH)
  if(NOT ULVO_LRELEASE)
    find_program(ULVO_LRELEASE lrelease)
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/translations)
  set(qm_file ${folder}/${qm})
  add_custom_command(OUTPUT ${qm_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${ULVO_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/${ts} -qm ${qm_file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ts}
    COMMENT "Compiling ${comment}")
  set(qrc ${folder}/${name}.qrc)
  file(WRITE ${qrc}.in
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/translations\">\n"
    "    <file alias=\"${qm}\">${qm_file}</file>\n  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  set(cpp ${folder}/qrc_${name}.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt5::rcc --name ${name} -o ${cpp} ${qrc}
    DEPENDS ${qm_file} ${qrc}
    COMMENT "Building ${comment} into ${target}")
  target_sources(${target} PRIVATE ${cpp})
endfunction()
