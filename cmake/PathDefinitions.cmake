# Tests and benchmarks are told where their helpers, scripts and output folders lie by definitions
# that hold this tree's absolute paths (NAME="${CMAKE_BINARY_DIR}/tests/helper"). Expanded in a
# source, such a path makes its object differ in every clone, so the compiler cache, keyed on paths
# relative to the source tree, never serves it to another clone. Here, once every target is known,
# each such definition moves into one small generated source of its target, and the name stands for
# a constant of that source: `NAME` is then `::ulvo_paths::NAME_<target>`, a `const char[]`, which
# is declared in a header that every such target includes first. The objects that use the name are
# the same in every clone; only the generated sources are compiled again.
#
# A moved name is no longer a string literal: it cannot be joined to another literal or given to
# QStringLiteral; QString::fromUtf8(NAME) and std::string(NAME) + "..." take it.

# Whether the definition `def` is NAME="VALUE" with VALUE a path of this tree or of a target's
# file; sets NAME and VALUE in the caller.
function(_ulvo_path_definition def name_out value_out)
  set(${name_out} "" PARENT_SCOPE)
  if(NOT def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
    return()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_2}")
  string(FIND "${value}" "${CMAKE_SOURCE_DIR}" in_source)
  string(FIND "${value}" "${CMAKE_BINARY_DIR}" in_binary)
  string(FIND "${value}" "$<TARGET_FILE" target_file)
  if(in_source EQUAL 0 OR in_binary EQUAL 0 OR target_file EQUAL 0)
    set(${name_out} "${name}" PARENT_SCOPE)
    set(${value_out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

function(ulvo_move_path_definitions)
  ulvo_compiling_targets(targets)
  set(header "${CMAKE_BINARY_DIR}/ulvo_paths/ulvo_paths.h")
  set(declarations "")
  foreach(target IN LISTS targets)
    string(MAKE_C_IDENTIFIER "${target}" suffix)
    set(definitions "")
    set(moved FALSE)
    set(interface FALSE)
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(defs ${target} ${property})
      if(NOT defs)
        continue()
      endif()
      set(kept "")
      foreach(def IN LISTS defs)
        _ulvo_path_definition("${def}" name value)
        if(name)
          set(symbol "${name}_${suffix}")
          list(APPEND kept "${name}=::ulvo_paths::${symbol}")
          if(NOT "${symbol}" IN_LIST seen_${suffix})
            list(APPEND seen_${suffix} "${symbol}")
            string(APPEND definitions "extern const char ${symbol}[] = \"${value}\";\n")
            string(APPEND declarations "extern const char ${symbol}[];\n")
          endif()
          set(moved TRUE)
          if(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
            set(interface TRUE)
          endif()
        else()
          list(APPEND kept "${def}")
        endif()
      endforeach()
      set_property(TARGET ${target} PROPERTY ${property} "${kept}")
    endforeach()
    if(NOT moved)
      continue()
    endif()
    set(source "${CMAKE_BINARY_DIR}/ulvo_paths/${suffix}.cpp")
    file(GENERATE OUTPUT "${source}"
         CONTENT "// Made by cmake/PathDefinitions.cmake: the paths this target is told.\n#include \"${header}\"\nnamespace ulvo_paths {\n${definitions}}\n")
    target_sources(${target} PRIVATE "${source}")
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-include${header}>")
    if(interface)
      target_compile_options(${target} INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-include${header}>")
    endif()
  endforeach()
  # One header declares every moved path: what it says is the same in every clone.
  file(WRITE "${header}.new" "// Made by cmake/PathDefinitions.cmake.\n#pragma once\nnamespace ulvo_paths {\n${declarations}}\n")
  file(COPY_FILE "${header}.new" "${header}" ONLY_IF_DIFFERENT)
  file(REMOVE "${header}.new")
endfunction()
