#pragma once
// The content folder read by `import`: library.json, series documents and pictures.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "store.h"
#include "wire/list_story.h"

namespace fw::gs {

struct LibrarySeries {
  int32_t Id = 0;
  int32_t Num = 0;
  std::string Title;
  std::string Description;
  std::string Image;
  std::string Document;
  std::string First;
  int32_t Status = 1;
  FW_RECORD(LibrarySeries, Id, Num, Title, Description, Image, Document, First, Status)
};

struct LibrarySeason {
  int32_t Id = 0;
  int32_t Num = 0;
  std::string Title;
  std::vector<LibrarySeries> Series;
  FW_RECORD(LibrarySeason, Id, Num, Title, Series)
};

struct LibraryBook {
  int32_t Id = 0;
  std::string Title;
  std::string Description;
  std::vector<std::string> Tags;
  std::string bgPreview;
  std::string Image;
  std::string ImageWide;
  std::string Preview;
  std::string Wardrobe;
  std::vector<LibrarySeason> Seasons;
  FW_RECORD(LibraryBook, Id, Title, Description, Tags, bgPreview, Image, ImageWide, Preview, Wardrobe, Seasons)
};

struct Library {
  std::vector<LibraryBook> books;
  FW_RECORD(Library, books)
};

// The faults of a series document that the reader or the server cannot cope with: the errors of
// the writer's checker (fablewick-story check: duplicate step ids, missing followers, Hero/Bg/Item
// naming no record, anything but one heroine "GG", negative prices, ...) and the server's own needs
// (unique variable and character ids, outfits of existing variables). Reads `json` into `story` as
// the checker does (a number field that is not a whole number is an error). Empty when sound.
std::vector<std::string> CheckDocument(const Json& json, ListStory& story);

// Every picture reference of a document (relative or absolute), for checking and copying.
std::vector<std::string> PictureReferences(const ListStory& story);

// A relative picture path that stays inside its folder: no "..", not absolute, no empty parts.
bool IsSafeRelativePath(const std::string& path);

// The first step of a series: First when set, else the first step's id.
int32_t FirstStepOf(const std::string& first, const ListStory& story);

// Reads and checks the whole content folder; on success writes the catalogue in one transaction
// (books and series not listed any more are hidden, players' progress is kept) and copies the
// pictures into contentFolder. Returns the problems found; nothing changes when there are any.
std::vector<std::string> ImportContent(Store& store, const std::filesystem::path& sourceDir,
                                       const std::filesystem::path& contentFolder);

// Rewrites a relative picture path into an absolute URL on publicBase; https URLs and "" stay.
std::string PictureUrl(const std::string& publicBase, const std::string& path);

// The document with every picture reference rewritten by PictureUrl.
void RewritePictures(ListStory& story, const std::string& publicBase);

}  // namespace fw::gs
