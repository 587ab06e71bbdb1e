#pragma once
// A next series for a book made with new-book (or any book of a library.json).
#include <cstdint>
#include <string>

namespace fw::tool {

struct NewSeriesResult {
  int32_t series = 0;    // the id given in library.json
  std::string document;  // the document written, relative to the content folder
  std::string walk;      // the reading written beside it, relative to the content folder
};

// Writes BOOK_DIR/seriesN.json (N after the series there): the characters, variables and pictures
// of the book's last series, so that every variable carries and every picture keeps its name, with
// a title step and an end to write the series between; BOOK_DIR/paths/seriesN_walk.txt, a reading
// to its end; and lists it in the book's last season in the library.json beside BOOK_DIR.
// Throws UsageError when there is no such book or a file cannot be written.
NewSeriesResult MakeNewSeries(const std::string& bookFolder);

}  // namespace fw::tool
