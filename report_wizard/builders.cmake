# The report builders: the history reader and its text and workbook writers. This file and
# builderfactory.cpp belong to the builders; the rest of the folder does not list them.
target_sources(reportcomposer_parts PRIVATE
  builderfactory.cpp
)
