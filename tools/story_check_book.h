#pragma once
// A book checked as one story: what each series reads of the series before it, and the names under
// which the reader stores pictures, which are per book and never fetched again.
#include <functional>
#include <string>
#include <vector>

#include "story_check.h"
#include "wire/list_story.h"

namespace fw::tool {

struct BookSeries {
  std::string where;  // "series 102 (book1/series2.json)", for the messages
  const ListStory* document = nullptr;
};

// Whether two picture references (paths in the content folder) hold the same picture.
using SamePicture = std::function<bool(const std::string&, const std::string&)>;

// The series of one book in reading order. Findings name their series in `series`:
//  - carry-renamed (error): a variable read in a later series that no earlier series has under its
//    Set and Name, while an earlier one sets a variable of nearly that name (renamed: the value
//    reached there does not carry);
//  - carry-unset (warning): a variable read in a later series that neither an earlier series nor
//    the series itself sets (every condition on it sees its Default);
//  - picture-collision (error): one stored picture name (a background's, character's, item's or
//    stat icon's id, an outfit key) meaning different pictures in the book.
std::vector<Finding> CheckBook(const std::vector<BookSeries>& series, const SamePicture& same);

// Two references hold the same picture when they are the same path or their files under `root`
// have the same bytes.
SamePicture SamePictureFiles(const std::string& root);

// `check BOOK_DIR`: the book whose series lie in BOOK_DIR, read from the library.json beside it,
// every series in its order: each document's findings, series listed but missing, pictures named
// but not in the content folder, then CheckBook. Throws UsageError when there is no such book.
std::vector<Finding> CheckBookFolder(const std::string& folder);

// The book of a library whose series documents lie in the folder NAME/, or nullptr.
Json* BookOfFolder(Json& library, const std::string& name);

// Every picture a document names (relative or absolute), with where it is named.
std::vector<std::pair<std::string, std::string>> PicturesOf(const ListStory& document);

}  // namespace fw::tool
