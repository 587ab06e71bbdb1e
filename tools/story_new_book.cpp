/*
 * Makes a starter book in a folder that is missing or empty: one short series, a walk through it,
 * and pictures drawn in code. MakeNewBook checks the folder and the library first and takes the
 * next free ids. It then draws a scene and a figure, encodes each once, and stores them under
 * every file name in the picture list. For each picture with a placeholder it also puts the stored
 * path into the series text. The library beside the folder is written last, so a failure in an
 * earlier step leaves the library as it was.
 */
#include "story_new_book.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/image_codec.h"
#include "platform/json_record.h"
#include "story/text_util.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

namespace fs = std::filesystem;

// The series of a new book: a title, the heroine named by the player, a friend's question with a
// free and a paid answer, a stat and a relationship raised, a branch resolved by the relationship
// (it changes at once; a stat changes when its notice can show, after the relationship's), and the
// end. The upper-case words stand for the paths of its pictures: one file for each name under which
// the reader stores a picture (a background's or character's id, an outfit key), so that a picture
// redrawn for one of them changes no other, and a later series that keeps an id keeps its file.
constexpr const char* kSeries = R"json({"Variables":[
  {"Id":1,"Global":0,"Set":"Names","Name":"HeroineName","Title":"Имя","Type":4,"Default":"Аня","Icon":"","Images":[]},
  {"Id":2,"Global":0,"Set":"Background","Name":"screen","Title":"Фон","Type":0,"Default":"1","Icon":"","Images":[]},
  {"Id":3,"Global":0,"Set":"Stats","Name":"Courage","Title":"Смелость","Type":2,"Default":"0","Icon":"","Images":[]},
  {"Id":4,"Global":0,"Set":"Relationship","Name":"FriendMira","Title":"Дружба с Мирой","Type":3,"Default":"0","Icon":"","Images":[]},
  {"Id":5,"Global":0,"Set":"Choices","Name":"Helped","Title":"Помогла Мире","Type":1,"Default":"0","Icon":"","Images":[]},
  {"Id":50,"Global":0,"Set":"OutfitGG","Name":"face","Title":"Лицо","Type":6,"Default":"1","Icon":"","Images":[{"Name":"face1","Image":"GG_FACE1","Title":"Образ"}]},
  {"Id":52,"Global":0,"Set":"OutfitGG","Name":"dress","Title":"Одежда","Type":6,"Default":"1","Icon":"","Images":[{"Name":"dress1","Image":"GG_DRESS1","Title":"Пальто"}]},
  {"Id":53,"Global":0,"Set":"OutfitGG","Name":"hair","Title":"Причёска","Type":6,"Default":"1","Icon":"","Images":[{"Name":"hair1","Image":"GG_HAIR1","Title":"Каре"}]}
],
"Icons":[],
"Steps":[
  {"Id":1,"Type":1,"Title":"Глава 1","Text":"Осенний вечер. В городе зажигаются фонари.","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":1,"Conns":[2],"Outfits":[],"Item":""},
  {"Id":2,"Type":3,"Title":"","Text":"","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":0,"Conns":[3],"Outfits":[],"Item":""},
  {"Id":3,"Type":0,"Title":"","Text":"Меня зовут NameGG. Сегодня всё будет иначе.","Color":"","In":"","Out":"","Cost":0,"Hero":"1","Bg":0,"Conns":[4],"Outfits":[],"Item":""},
  {"Id":4,"Type":0,"Title":"","Text":"Привет! Поможешь донести книги до библиотеки?","Color":"","In":"","Out":"","Cost":0,"Hero":"2","Bg":0,"Conns":[5,6,7],"Outfits":[],"Item":""},
  {"Id":5,"Type":0,"Title":"","Text":"Конечно, помогу","Color":"","In":"","Out":"Choices.Helped=1;Stats.Courage=+1;Relationship.FriendMira=+1","Cost":0,"Hero":"","Bg":0,"Conns":[8],"Outfits":[],"Item":""},
  {"Id":6,"Type":0,"Title":"","Text":"Помогу и угощу какао","Color":"","In":"","Out":"Choices.Helped=1;Stats.Courage=+1;Relationship.FriendMira=+2","Cost":5,"Hero":"","Bg":0,"Conns":[8],"Outfits":[],"Item":""},
  {"Id":7,"Type":0,"Title":"","Text":"Прости, я спешу","Color":"","In":"","Out":"Choices.Helped=0","Cost":0,"Hero":"","Bg":0,"Conns":[8],"Outfits":[],"Item":""},
  {"Id":8,"Type":0,"Title":"","Text":"","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":0,"Conns":[9,10],"Outfits":[],"Item":""},
  {"Id":9,"Type":0,"Title":"","Text":"Спасибо! С тобой ничего не страшно.","Color":"","In":"Relationship.FriendMira >= 1","Out":"","Cost":0,"Hero":"2","Bg":0,"Conns":[11],"Outfits":[],"Item":""},
  {"Id":10,"Type":0,"Title":"","Text":"Ничего, в другой раз.","Color":"","In":"Relationship.FriendMira < 1","Out":"","Cost":0,"Hero":"2","Bg":0,"Conns":[11],"Outfits":[],"Item":""},
  {"Id":11,"Type":9,"Title":"","Text":"Конец первой серии.","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":0,"Conns":[],"Outfits":[],"Item":""}
],
"Heroes":[
  {"Id":1,"Type":1,"Title":"Аня","Name":"GG","Color":"","Image":"HERO1"},
  {"Id":2,"Type":0,"Title":"Мира","Name":"Mira","Color":"","Image":"HERO2"}
],
"Backgrounds":[{"Id":1,"Image":"BG1"}],
"Items":[]}
)json";

// A reading of the series to its end: the title, naming, the lines, the free answer, the end.
constexpr const char* kWalk = R"(# The new book's series read to its end with the free answer.
# coins 0
tap
name Аня
tap
tap
tap
choose 1
tap
tap
)";

// The scene: an evening sky over hills with a lit window, 1080x1920.
Image Scene() {
  // The canvas is opaque and fully painted: each pixel begins as sky, and every later shape that
  // covers it overwrites the colour, so the order of the tests below is the order of the layers.
  constexpr int kWidth = 1080, kHeight = 1920;
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  // Four bytes a pixel, red, green, blue, alpha: 1080 * 1920 * 4 = 8294400 bytes. The product
  // starts from a size_t so that it is computed in that width.
  image.pixels.resize(std::size_t{kWidth} * kHeight * 4);
  auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
  for (int y = 0; y < kHeight; ++y) {
    // t runs from 0 at the top to just under 1 at the last row. Halfway down, at y = 960, t is 0.5
    // and the sky is (142, 112, 96) once the fractions are cut off.
    double t = static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      double r = mix(43, 242, t), g = mix(58, 166, t), b = mix(103, 90, t);
      double dx = x - 760.0, dy = y - 520.0;
      if (dx * dx + dy * dy < 130.0 * 130.0) r = 250, g = 240, b = 210;  // the moon
      // Two sine waves of different length make the ridge uneven. It stays between 1350 - 130 =
      // 1220 and 1350 + 130 = 1480, so the moon, which ends at y = 650, never touches it.
      double hill = 1350 + 90 * std::sin(x / 170.0) + 40 * std::sin(x / 53.0);
      if (y > hill) r = 40, g = 46, b = 72;
      // Tested after the hill, so the house covers both the ridge and the sky behind it; the
      // window comes after the house for the same reason.
      if (x > 300 && x < 420 && y > 1250 && y < 1420) r = 60, g = 52, b = 70;     // a house
      if (x > 335 && x < 385 && y > 1300 && y < 1350) r = 255, g = 214, b = 120;  // its window
      uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
      p[3] = 255;
    }
  }
  return image;
}

// The figure: a girl in a coat on a clear ground, on the character canvas of 800x1540.
Image Figure() {
  // Draws on a transparent canvas so that only the painted pixels hide a background. All shapes
  // are centred on x = 400, the middle of the 800 columns.
  constexpr int kWidth = 800, kHeight = 1540;
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  // Zero in all four bytes means alpha 0, so a pixel that no shape paints stays clear.
  image.pixels.assign(std::size_t{kWidth} * kHeight * 4, 0);
  // Sets alpha to 255 along with the colour. It does no bounds check: x and y must lie on the
  // canvas, as those of the loops below do.
  auto paint = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double hx = x - 400.0, hy = y - 330.0;
      // An ellipse around (400, 330), cut off flat at y = 470 so that the hair ends above the
      // neck, which begins at 480.
      bool hair = hx * hx / (175.0 * 175.0) + hy * hy / (190.0 * 190.0) < 1 && y < 470;
      bool face = hx * hx / (135.0 * 135.0) + (y - 360.0) * (y - 360.0) / (160.0 * 160.0) < 1;
      bool neck = x > 360 && x < 440 && y >= 480 && y < 580;
      // The half width is 120 at the shoulders (y = 560) and about 335 in the last row: 120 + 979
      // * 0.22. The coat therefore stays inside the 400 columns on either side of the centre.
      double half = 120 + (y - 560) * 0.22;  // the coat widens to the hem
      bool coat = y >= 560 && std::abs(x - 400) < half;
      // Painted from back to front: the neck goes over the coat where they overlap (y 560 to 579),
      // the face over the hair and the neck, and the eyes over the face. Another order would hide
      // the smaller shapes.
      if (coat) paint(x, y, 92, 60, 120);
      if (neck) paint(x, y, 240, 200, 175);
      if (hair) paint(x, y, 80, 50, 40);
      if (face) paint(x, y, 246, 210, 186);
      // Two discs of radius 10 around (350, 360) and (450, 360), compared as squared distances in
      // whole numbers.
      bool eye = ((x - 350) * (x - 350) + (y - 360) * (y - 360) < 100) ||
                 ((x - 450) * (x - 450) + (y - 360) * (y - 360) < 100);
      if (eye) paint(x, y, 50, 40, 60);
    }
  return image;
}

std::string Png(const Image& image) {
  // The codec's empty result is taken as failure and turned into a UsageError, so that no empty
  // picture file is written.
  std::vector<uint8_t> png = StandardImageCodec().EncodePng(image);
  if (png.empty()) throw UsageError("new-book: a picture could not be encoded");
  return std::string(png.begin(), png.end());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // Binary mode keeps the bytes of a PNG from being changed by newline translation. A file already
  // at the path is replaced.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // This test covers a failed open too: the stream then stays in a failed state and the output
  // above does nothing.
  if (!out) throw UsageError(path.string() + ": cannot write the file");
}

// Entries that are not objects or have no integer Id are passed over, and a list that is not an
// array gives the floor. Ids 3, 7 and 5 give 7; an empty list gives 0, so the first id handed out
// is 1.
int32_t Highest(const Json& list, int32_t floor = 0) {
  int32_t high = floor;
  if (list.is_array())
    for (const auto& e : list)
      if (e.is_object() && e.contains("Id") && e["Id"].is_number_integer())
        high = std::max(high, e["Id"].get<int32_t>());
  return high;
}

}  // namespace

const std::vector<NewBookPicture>& NewBookPictures() {
  // Each placeholder must match an upper-case word in kSeries, since that is how the word is
  // exchanged for a path; a word without an entry here would stay in the document. The list is
  // built on the first call and lives until the program ends, so the reference stays valid.
  static const std::vector<NewBookPicture> pictures = {
      {"cover.png", "", false},           {"bg1.png", "BG1", false},          {"hero1.png", "HERO1", true},
      {"hero2.png", "HERO2", true},       {"gg_face1.png", "GG_FACE1", true}, {"gg_dress1.png", "GG_DRESS1", true},
      {"gg_hair1.png", "GG_HAIR1", true},
  };
  return pictures;
}

NewBookResult MakeNewBook(const NewBook& request) {
  fs::path folder = fs::absolute(request.folder).lexically_normal();
  // A path given with a trailing slash has an empty last part after normalizing; its parent is the
  // same folder without the slash. Without this step the book's name would be empty and the
  // content folder one level too low.
  if (folder.filename().empty()) folder = folder.parent_path();
  std::error_code ec;
  // A folder that exists but is empty is accepted, as is one that does not exist yet.
  if (fs::exists(folder, ec) && !fs::is_empty(folder, ec))
    throw UsageError(request.folder + ": the folder holds files already; name a new one");
  const fs::path content = folder.parent_path();
  const std::string name = folder.filename().string();
  NewBookResult result;
  result.library = (content / "library.json").string();

  Json library = Json::object();
  if (fs::exists(result.library)) {
    // The library is read and checked before anything is created, so one of the wrong form stops
    // the run with no folder made.
    library = ReadJsonFile(result.library);
    if (!library.is_object() || !library.contains("books") || !library["books"].is_array())
      throw UsageError(result.library + ": not a library (an object with an array \"books\")");
  } else {
    library["books"] = Json::array();
    result.libraryCreated = true;
  }
  // Seasons and series are numbered across the whole library, not within their book. With 2 as the
  // highest book id, 3 as the highest season id and 6 as the highest series id, the new ones are
  // 3, 4 and 7.
  int32_t seasons = 0, series = 0;
  for (const auto& book : library["books"])
    if (book.contains("Seasons"))
      for (const auto& season : book["Seasons"]) {
        // The season is wrapped in an array of one because Highest takes a list; this also lets it
        // skip a season without a usable Id.
        seasons = std::max(seasons, Highest(Json::array({season})));
        if (season.contains("Series")) series = std::max(series, Highest(season["Series"]));
      }
  result.book = Highest(library["books"]) + 1;
  result.season = seasons + 1;
  result.series = series + 1;

  fs::create_directories(folder / "pictures");
  fs::create_directories(folder / "paths");
  const std::string scene = Png(Scene()), figure = Png(Figure());
  std::string document = kSeries;
  // For bg1.png of a book in the folder "autumn", the quoted word "BG1" becomes
  // "autumn/pictures/bg1.png". The quotes are part of the search, so only a whole JSON string is
  // replaced, never part of a longer text.
  for (const NewBookPicture& p : NewBookPictures()) {
    WriteFile(folder / "pictures" / p.file, p.figure ? figure : scene);
    if (!p.placeholder.empty())
      document =
          story_text::ReplaceAll(document, "\"" + p.placeholder + "\"", "\"" + name + "/pictures/" + p.file + "\"");
  }
  // Paths in the series and in the library start with the book's folder name, so they are relative
  // to the content folder.
  const std::string picture = name + "/pictures/cover.png";
  WriteFile(folder / "series1.json", document);
  WriteFile(folder / "paths" / "series1_walk.txt", kWalk);

  Json serie = {{"Id", result.series},
                {"Num", 1},
                {"Title", "Первая серия"},
                {"Description", "Осенний вечер и новая подруга."},
                {"Image", picture},
                {"Document", name + "/series1.json"},
                {"Status", 1}};
  // The cover serves for all four of the book's picture fields, as it does for the series above.
  Json book = {
      {"Id", result.book},
      {"Title", request.title},
      {"Description", "Новая история: замените этот текст своим."},
      {"Tags", Json::array({"Новинка"})},
      {"bgPreview", "#2B3A67"},
      {"Image", picture},
      {"ImageWide", picture},
      {"Preview", picture},
      {"Wardrobe", picture},
      {"Seasons",
       Json::array({{{"Id", result.season}, {"Num", 1}, {"Title", "Сезон 1"}, {"Series", Json::array({serie})}}})}};
  library["books"].push_back(book);
  // The whole library is written again with an indent of one, so the entries of other books are
  // kept but a layout made by hand is not.
  WriteFile(result.library, library.dump(1) + "\n");
  return result;
}

}  // namespace fw::tool
