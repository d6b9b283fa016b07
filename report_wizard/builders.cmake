# The report builders: the history reader and its text and workbook writers.
target_sources(reportcomposer_parts PRIVATE
  builderfactory.cpp
)
