# The tests' own sources (every file below a folder named "tests") are compiled without
# optimisation in every build. Test programs are two thirds of the compiler's work, and their
# bodies (fixtures, assertions, tables of cases) do little that optimisation speeds up: unoptimised
# they compile in about half the time under the sanitizers and two thirds of it in the main build.
# The code under test keeps its build's level: libraries, and product sources that a test program
# compiles in, are untouched. Called once every target is known.

function(ulvo_unoptimised_test_sources)
  ulvo_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(base ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${base}")
      file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
      if(relative MATCHES "^\\.\\./" OR NOT relative MATCHES "(^|/)tests/")
        continue()
      endif()
      get_property(options SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      if(NOT "-O0" IN_LIST options)
        set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -O0)
      endif()
    endforeach()
  endforeach()
endfunction()
