#pragma once
// A new book for writers to start from: one series that plays to its end and its two pictures (a
// scene and a figure), placed in a content folder that `fablewick-server import` reads.
#include <cstdint>
#include <string>
#include <vector>

namespace fw::tool {

struct NewBook {
  std::string folder;  // the book's folder; its parent is the content folder
  std::string title = "Новая книга";
};

struct NewBookResult {
  int32_t book = 0, season = 0, series = 0;  // the ids given in library.json
  std::string library;                       // the library.json written or extended
  bool libraryCreated = false;
};

// The pictures of a new book, in FOLDER/pictures: the covers, and one file for each name the
// reader stores a picture under (drawn as the scene, or as the figure).
struct NewBookPicture {
  const char* file;
  std::string placeholder;  // what the template writes for its path; "" for the covers
  bool figure;
};
const std::vector<NewBookPicture>& NewBookPictures();

// Writes FOLDER/series1.json, FOLDER/pictures (NewBookPictures), FOLDER/paths/series1_walk.txt, and
// adds the book to the library.json beside FOLDER (made when there is none), with ids after the
// highest ones there. Throws UsageError when FOLDER holds files already or the library cannot be
// read or written.
NewBookResult MakeNewBook(const NewBook& request);

}  // namespace fw::tool
