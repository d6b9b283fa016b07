# The report builders: the history reader and its text and workbook writers (builders/), and the
# factory that makes the writer for a model's kinds.
target_sources(reportcomposer_parts PRIVATE
  builderfactory.cpp
  builders/parser.h builders/parser.cpp
  builders/parsertxt.h builders/parsertxt.cpp
  builders/parserxls.h builders/parserxls.cpp
)
target_link_libraries(reportcomposer_parts PRIVATE ExcelAutomation)
