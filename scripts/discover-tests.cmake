# cmake -DINCLUDE=<program's _include.cmake> -P scripts/discover-tests.cmake
# Lists the tests of one GoogleTest program into its ctest file, as ctest itself would on its
# next start (DISCOVERY_MODE PRE_TEST), so that scripts/run-whole can list many programs side by
# side; ctest lists them one after the other, which takes minutes in a fresh sanitizer build.
# The include file is ctest's: in a script it would take its arguments from variables (the
# module reads them when it runs as a script), and the ctest file it includes at its end adds
# tests, which a script cannot; neither is wanted here.
unset(CMAKE_SCRIPT_MODE_FILE)
function(add_test)
endfunction()
function(set_tests_properties)
endfunction()
include("${INCLUDE}")
