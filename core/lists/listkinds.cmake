# Lists of the other record kinds with their filters, the folder and archive list filters, and the
# parameter search by stemmed words (libstemmer).
target_sources(UlvoCore PRIVATE
  wordstemmer.h wordstemmer.cpp
  patternmatcher.h patternmatcher.cpp
  parameterpatternfilter.h parameterpatternfilter.cpp
  namefilter.h
  describealgorithmlist.h
  describearchivelist.h
  describecomplexlist.h describecomplexlist.cpp
  describeconnectionlist.h describeconnectionlist.cpp
  describedevicelist.h describedevicelist.cpp
  describefolderlist.h describefolderlist.cpp
  describeinputlist.h describeinputlist.cpp
  describemodulelist.h describemodulelist.cpp
  describestationlist.h describestationlist.cpp
  describeusergrouplist.h
)
target_link_libraries(UlvoCore PRIVATE stemmer)

if(ULVO_BUILD_TESTS)
  ulvo_add_test(core_lists_pattern_tests
    SOURCES tests/patternmatcher_test.cpp
    LIBS UlvoCore)
  ulvo_add_test(core_lists_kinds_tests
    SOURCES tests/kindlists_test.cpp tests/kindlistobjects_test.cpp tests/folderpath_test.cpp
            tests/patternfilter_test.cpp
    LIBS UlvoCore ulvo_dataserver_real ulvo_kindsfixture_real
    ENV TZ=UTC)
  if(TARGET core_lists_kinds_tests)
    target_compile_definitions(core_lists_kinds_tests PRIVATE ULVO_MODEL_TESTS_ON_REAL_SERVER)
  endif()
  # What only the in-memory data server makes at will: refusals, a folder without identifier, two
  # stations of one identifier.
  ulvo_add_test(core_lists_kinds_double_tests
    SOURCES tests/kindsdouble_test.cpp
    LIBS UlvoCore ulvo_dataserver_double ulvo_kindsfixture)
endif()
