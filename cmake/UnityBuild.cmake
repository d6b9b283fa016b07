# Product sources are compiled in groups: each group is one translation unit that includes its
# sources, so the headers they share (Qt's above all) are read once a group, not once a source.
# At -O2 a group of eight costs a third to a half of its sources compiled apart, more is saved
# without optimisation, and the four builds of the test command are mostly this work when the
# compiler cache is cold.
#
# CMake's own unity build names each source by its absolute path, so its files differ from clone
# to clone and the compiler cache, keyed on paths relative to the source tree, would serve no
# other clone. Here a group names its sources relative to the source tree, which every target
# has on its include path: a group's file is the same in every clone and every build folder, and
# the sources' __FILE__ is what it is when they are compiled apart.
#
# Left apart: the tests' own sources (a program's are few, and their fixtures' helpers share
# names), generated sources, C sources, sources with options, definitions or include folders of
# their own, and the sources and targets listed in cmake/unity-apart.txt. A group is recompiled
# whenever one of its sources changes.
#   ULVO_UNITY_GROUP=N   sources a group (default 8); 0 or 1 compiles every source apart.

set(ULVO_UNITY_GROUP 8 CACHE STRING "Product sources compiled as one translation unit (0: apart)")

function(ulvo_unity_sources)
  if(ULVO_UNITY_GROUP LESS 2)
    return()
  endif()
  set(apart_file "${CMAKE_SOURCE_DIR}/cmake/unity-apart.txt")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${apart_file}")
  file(STRINGS "${apart_file}" apart_lines REGEX "^[^#]")
  set(apart "")
  foreach(line IN LISTS apart_lines)
    string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND apart "${line}")
    endif()
  endforeach()
  # First every target's sources are chosen, then marked: a source two targets of one folder
  # compile is chosen or left by both alike, and once included by a group it is no longer
  # compiled apart in either (a target's last source may make a group of one).
  ulvo_compiling_targets(targets)
  set(planned "")
  foreach(target IN LISTS targets)
    if(target IN_LIST apart)
      continue()
    endif()
    ulvo_sources_in_tree(${target} "\\.cpp$" sources)
    set(grouped "")
    foreach(relative IN LISTS sources)
      if(relative MATCHES "(^|/)tests/" OR relative IN_LIST apart)
        continue()
      endif()
      set(path "${CMAKE_SOURCE_DIR}/${relative}")
      string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_binary)
      if(in_binary EQUAL 0)
        continue()
      endif()
      set(own FALSE)
      foreach(property GENERATED HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS
                       INCLUDE_DIRECTORIES OBJECT_DEPENDS SKIP_UNITY_BUILD_INCLUSION LANGUAGE)
        get_property(value SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY ${property})
        if(value AND NOT (property STREQUAL "LANGUAGE" AND value STREQUAL "CXX"))
          set(own TRUE)
        endif()
      endforeach()
      if(NOT own)
        list(APPEND grouped "${relative}")
      endif()
    endforeach()
    if(grouped)
      set(grouped_${target} "${grouped}")
      list(APPEND planned ${target})
    endif()
  endforeach()
  foreach(target IN LISTS planned)
    set(grouped "${grouped_${target}}")
    list(LENGTH grouped count)
    get_target_property(binary ${target} BINARY_DIR)
    set(content "")
    set(unity_sources "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET grouped ${i} relative)
      string(APPEND content "#include \"${relative}\"\n")
      set_property(SOURCE "${CMAKE_SOURCE_DIR}/${relative}" TARGET_DIRECTORY ${target}
                   PROPERTY HEADER_FILE_ONLY ON)
      math(EXPR filled "(${i} + 1) % ${ULVO_UNITY_GROUP}")
      if(filled EQUAL 0 OR i EQUAL last)
        math(EXPR index "${i} / ${ULVO_UNITY_GROUP}")
        set(unity "${binary}/${target}_unity/group_${index}.cpp")
        file(GENERATE OUTPUT "${unity}"
             CONTENT "// Made by cmake/UnityBuild.cmake: sources of ${target} compiled as one.\n${content}")
        list(APPEND unity_sources "${unity}")
        set(content "")
      endif()
    endforeach()
    target_sources(${target} PRIVATE ${unity_sources})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
