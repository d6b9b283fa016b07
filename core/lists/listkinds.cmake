# Lists of the other record kinds with their filters, the folder and archive list filters, and the
# parameter search by stemmed words (libstemmer).
target_sources(UlvoCore PRIVATE
  wordstemmer.h wordstemmer.cpp
  patternmatcher.h patternmatcher.cpp
)
target_link_libraries(UlvoCore PRIVATE stemmer)

if(ULVO_BUILD_TESTS)
  ulvo_add_test(core_lists_pattern_tests
    SOURCES tests/patternmatcher_test.cpp
    LIBS UlvoCore)
endif()
