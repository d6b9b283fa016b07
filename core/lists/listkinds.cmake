# Lists of the other record kinds with their filters, the folder and archive list filters, and the
# parameter search by stemmed words (libstemmer).
target_sources(UlvoCore PRIVATE
  wordstemmer.h wordstemmer.cpp
  patternmatcher.h patternmatcher.cpp
  parameterpatternfilter.h parameterpatternfilter.cpp
  namefilter.h
  describealgorithmlist.h describealgorithmlist.cpp
  describearchivelist.h describearchivelist.cpp
  describecomplexlist.h describecomplexlist.cpp
  describeconnectionlist.h describeconnectionlist.cpp
  describedevicelist.h describedevicelist.cpp
  describefolderlist.h describefolderlist.cpp
  describeinputlist.h describeinputlist.cpp
  describemodulelist.h describemodulelist.cpp
  describestationlist.h describestationlist.cpp
  describeusergrouplist.h describeusergrouplist.cpp
)
target_link_libraries(UlvoCore PRIVATE stemmer)

if(ULVO_BUILD_TESTS)
  ulvo_add_test(core_lists_pattern_tests
    SOURCES tests/patternmatcher_test.cpp
    LIBS UlvoCore)
  ulvo_add_test(core_lists_kinds_tests
    SOURCES tests/kindlists_test.cpp tests/kindlistobjects_test.cpp tests/folderpath_test.cpp
            tests/patternfilter_test.cpp
            tests/kindsfixture.h tests/kindsfixture.cpp
    LIBS UlvoCore ulvo_dataserver_double)
endif()
