# The tests' own sources (every file below a folder named "tests") are compiled without
# optimisation in every build. Test programs are two thirds of the compiler's work, and their
# bodies (fixtures, assertions, tables of cases) do little that optimisation speeds up: unoptimised
# they compile in about half the time under the sanitizers and two thirds of it in the main build.
# The code under test keeps its build's level: libraries, and product sources that a test program
# compiles in, are untouched. Called once every target is known.

function(ulvo_unoptimised_test_sources)
  ulvo_compiling_targets(targets)
  foreach(target IN LISTS targets)
    ulvo_sources_in_tree(${target} "\\.(cpp|cc|cxx|c)$" sources)
    foreach(relative IN LISTS sources)
      if(NOT relative MATCHES "(^|/)tests/")
        continue()
      endif()
      set(path "${CMAKE_SOURCE_DIR}/${relative}")
      get_property(options SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      if(NOT "-O0" IN_LIST options)
        set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -O0)
      endif()
    endforeach()
  endforeach()
endfunction()
