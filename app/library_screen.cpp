#include "library_screen.h"

#include "assets/loading_layout.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/text_util.h"

namespace fw {

namespace {

constexpr float kRowHeight = 300;

std::string Joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) out += (out.empty() ? "" : ", ") + tag;
  return out;
}

}  // namespace

void LibraryShelf::Start() {
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  ParseJson::Hooks().CreateBook = [](ParseJson& client) {
    if (auto* shelf = Runtime::Current().FindObjectOfType<LibraryShelf>()) shelf->ShowBooks(client.booksData);
  };
  if (parseJson) parseJson->GetBook();
}

void LibraryShelf::OnDestroy() { ParseJson::Hooks().CreateBook = nullptr; }

void LibraryShelf::ShowBooks(const BooksReader& books) {
  if (!holder) return;
  LoadingHelper* loading = LoadingHelper::instance();
  if (loading) loading->AllBookCount = static_cast<int32_t>(books.books.size());
  float y = 0;
  int index = 0;
  for (const Book& book : books.books) {
    Element& row = holder->AddChild("Book" + std::to_string(index++));
    row.position = {0, y};
    row.size = {960, kRowHeight - 30};
    Color tint = Color::FromHtml(book.Season.bgPreview).value_or(Color{0.8f, 0.7f, 0.9f, 1});
    row.EnsurePicture().color = tint;
    Element& title = row.AddChild("Title");
    title.position = {40, 24};
    title.size = {880, 90};
    Text& t = title.EnsureText();
    t.text = book.Title;
    t.fontSize = 56;
    t.bold = true;
    t.color = {1, 1, 1, 1};
    Element& about = row.AddChild("About");
    about.position = {40, 120};
    about.size = {880, 120};
    Text& a = about.EnsureText();
    a.text =
        Joined(book.Tags) + "\nСерия " + std::to_string(book.Serie.Num) + " из " + std::to_string(book.Season.Series);
    a.fontSize = 36;
    a.color = {1, 1, 1, 0.9f};
    if (book.Serie.Status != 2) row.EnsureButton().AddListener([book] { OpenBook(book); });
    y += kRowHeight;
  }
  holder->size.y = y;
  if (loading) loading->BookSetuped(static_cast<int32_t>(books.books.size()));
  Element::MarkDirty();
}

void LibraryShelf::OpenBook(const Book& book) {
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  storage->status = book.Serie.Status;
  storage->CurrentBookFolder = std::to_string(book.Id);
  storage->firstStep = story_text::IntOrZero(book.Serie.First);
  storage->bookId = book.Id;
  storage->numberSeason = book.Season.Num;
  storage->numberSeria = book.Serie.Num;
  storage->CountSeries = book.Season.Series;
  storage->IdImageWide = std::to_string(book.Id);
  storage->UrlImagePortrait = book.Season.Image;
  storage->UrlImageWardrobe = book.Season.Wardrobe;
  storage->bookName = book.Title;
  storage->imagePath = book.Season.Image;
  storage->SeriaId = std::to_string(book.Serie.Id);
  if (LoadingHelper* loading = LoadingHelper::instance()) loading->LoadStory();
}

void BuildLibraryScreen(Element& root) {
  CreateStorageData(root);
  CreateVariableManager(root);
  root.AddChild("ParseJson").AddComponent<ParseJson>();

  Element& background = root.AddChild("Background");
  background.size = {1080, 1920};
  background.EnsurePicture().color = {0.96f, 0.93f, 0.97f, 1};

  Element& heading = root.AddChild("Heading");
  heading.position = {60, 130};
  heading.size = {960, 120};
  Text& h = heading.EnsureText();
  h.text = "Библиотека";
  h.fontSize = 80;
  h.bold = true;
  h.color = {0.3f, 0.12f, 0.35f, 1};

  Element& scroll = root.AddChild("Shelf");
  scroll.position = {60, 300};
  scroll.size = {960, 1560};
  scroll.scroll.emplace().horizontal = false;
  Element& books = scroll.AddChild("Books");
  books.size = {960, 0};

  Element& currency = root.AddChild("Currency");
  currency.position = {640, 40};
  currency.size = {400, 80};
  BuildCurrencyLabels(currency);

  root.AddChild("LibraryShelf").AddComponent<LibraryShelf>().holder = &books;
  BuildLoadingOverlay(root);
}

}  // namespace fw
