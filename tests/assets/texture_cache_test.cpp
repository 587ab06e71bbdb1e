/*
 * Checks how the download worker fills a folder of picture files and hands pictures to elements,
 * with HTTP answers, frames and decoding driven by hand. A test asks the worker for an address, a
 * file name and a type, lets HeldHttp answer the waiting transfer through FinishAll, then runs
 * frames so the result is decoded, stored under the book folder and given to the target. The
 * outcome is read back from the files on disk, the loading screen's picture count and
 * AssyncDownload's task count, which has to come back to 0 however a request ends.
 */
#include <gtest/gtest.h>

#include "assets/assync_download.h"
#include "assets/preload_records.h"
#include "assets/texture_holder.h"
#include "assets_fixture.h"

namespace fw::test {
namespace {

// Tests that need a second address append a query to this one, which is enough to make it a
// separate download.
const std::string kUrl = "https://pictures.test/item12.png";

// Both pointers are borrowed from the element tree. They hold only while the element lives, so
// tests that destroy it or change the screen do not read them afterwards.
struct Target {
  Element* element;
  ItemPrefab* item;
};

// The item goes under the stage's own holder, so it belongs to the current screen and goes when
// that screen does.
Target MakeItem(ReaderWorld& w) {
  Element& e = w.stage->itemHolder->AddChild("Item");
  return {&e, &e.AddComponent<ItemPrefab>()};
}

// The loading screen waits for these pictures, as when the preloaders filed them.
void WaitFor(ReaderWorld& w, std::initializer_list<std::string> paths) {
  // The path is relative to the data folder and has to match the stored file exactly, book folder
  // and extension included, for the picture to count in ImageSetuped.
  for (const std::string& path : paths) w.loading->ExpectPicture(path);
}

TEST(TextureCache, DownloadedOnceThenReadFromTheFile) {
  TempDir dir;
  {
    // The first run lives in its own scope so that its world is gone before the second one opens
    // the same folder; the file on disk is what links the two. The HTTP double is declared before
    // the world that refers to it, so it is destroyed after it.
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    Target t = MakeItem(w);
    WaitFor(w, {"5/Outfit/12.png"});
    w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
    // The request is queued at the call itself, before a frame has run, and stays unanswered until
    // FinishAll. That gap is what lets the next line see the task as still open.
    ASSERT_EQ(http.transfers.size(), 1u);
    EXPECT_EQ(AssyncDownload::CountTasks(), 1);
    http.FinishAll([](const std::string&) { return Body(PngOf(4, 3)); });
    w.rt.RunSeconds(0.1);
    ASSERT_TRUE(t.item->texture);
    EXPECT_EQ(t.item->texture->width, 4);
    EXPECT_EQ(w.loading->ImageSetuped(), 1);
    EXPECT_EQ(AssyncDownload::CountTasks(), 0);
    EXPECT_TRUE(w.files.Exists("5/Outfit/12.png"));
  }
  // A later run: the same picture comes from the file on the next frame, with no request, and counts.
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Target t = MakeItem(w);
  WaitFor(w, {"5/Outfit/12.png"});
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  // One frame is enough for a cached file, whereas the download above was given a tenth of a
  // second of frames.
  w.rt.RunFrame();
  EXPECT_TRUE(http.transfers.empty());
  ASSERT_TRUE(t.item->texture);
  // The picture is 4 by 3 and the first run checked the width, so between them the two runs would
  // notice swapped sides.
  EXPECT_EQ(t.item->texture->height, 3);
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
}

// A PNG that decodes is stored as it came, not decoded and encoded again: a text chunk the
// encoder would never write is still in the file.
TEST(TextureCache, ADownloadedPngIsStoredAsItCame) {
  std::vector<uint8_t> png = PngOf(4, 3);
  // A PNG chunk is a four-byte big-endian length, a four-byte type, the data and a CRC. The length
  // 5 counts the data alone: the keyword k, its zero terminator and the three letters of val.
  std::vector<uint8_t> chunk = {0, 0, 0, 5, 't', 'E', 'X', 't', 'k', 0, 'v', 'a', 'l'};
  uint32_t crc = 0xffffffffu;  // over the type and the data
  // Starting at 4 leaves out the length field, which the PNG checksum does not cover.
  for (std::size_t i = 4; i < chunk.size(); ++i) {
    crc ^= chunk[i];
    // Subtracting the low bit from 0 gives a mask: a low bit of 1 makes all ones and lets the
    // polynomial through, a low bit of 0 makes zero and leaves a plain shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  // PNG stores numbers with the high byte first, so the shifts run 24, 16, 8, 0. The chunk grows
  // from 13 to 17 bytes.
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
  // IHDR takes 4 + 4 + 13 + 4 = 25 bytes, and with the signature that makes 33. IHDR has to stay
  // the first chunk, so this is the earliest place where another one may go.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the 8-byte signature and IHDR
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  // Guards the test's own arithmetic: with a wrong length or checksum the picture could be
  // refused, and the test would then be about a failed download.
  ASSERT_TRUE(w.codec.Decode(png));
  Target t = MakeItem(w);
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  http.FinishAll([&](const std::string&) { return Body(png); });
  w.rt.RunSeconds(0.1);
  ASSERT_TRUE(t.item->texture);
  auto stored = w.files.ReadBytes("5/Outfit/12.png");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored == png);
}

// Runs four kinds of bad answer through the same request. In each the panel opens, the target
// keeps its picture, nothing is counted or stored, and the task is given back.
TEST(TextureCache, FailedDownloadOpensTheErrorPanelAndStoresNothing) {
  struct Case {
    const char* name;
    HttpResponse answer;
    const char* shown;  // part of the panel's message
  };
  HttpResponse offline;
  offline.networkError = true;
  offline.error = "Connection refused";
  // The message holds the body, then two bars, then the transfer's error. A body that arrived but
  // is no picture leaves the error part empty, and one that is not readable text is replaced by
  // its size, so four raw bytes show as [4 bytes].
  const std::vector<Case> cases = {
      {"http error", Body({'N', 'o', 'p', 'e'}, 404), "\nServer : Nope||HTTP 404"},
      {"no network", offline, "\nServer : ||Connection refused"},
      {"text that is no picture", Body({'h', 'i'}), "\nServer : hi||"},
      {"binary that is no picture", Body({0x89, 0x00, 0xff, 0x13}), "\nServer : [4 bytes]||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    Target t = MakeItem(w);
    // The target starts with a picture so that a failure can be seen to leave it alone. The later
    // comparison is by pointer, so even an equal copy put in its place would fail.
    ImagePtr before = Image::Make(1, 1);
    t.item->texture = before;
    w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
    http.FinishAll([&](const std::string&) { return c.answer; });
    w.rt.RunSeconds(0.1);
    EXPECT_TRUE(w.loading->ErrorPanelOpen());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message begins with this text.
    EXPECT_EQ(w.loading->LastError().rfind("Error GetRemoteTexture\nisNetworkError:ReachableViaLocalAreaNetwork", 0),
              0u);
    EXPECT_NE(w.loading->LastError().find(c.shown), std::string::npos) << w.loading->LastError();
    EXPECT_EQ(t.item->texture, before);
    EXPECT_EQ(w.loading->ImageSetuped(), 0);
    EXPECT_EQ(AssyncDownload::CountTasks(), 0);
    EXPECT_FALSE(w.files.Exists("5/Outfit/12.png"));
  }
}

TEST(TextureCache, UnreadableCachedFileIsFetchedAgain) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  ASSERT_TRUE(w.files.WriteBytes("5/Outfit/12.png", {'j', 'u', 'n', 'k'}));
  Target t = MakeItem(w);
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  // That the file is unreadable comes out only when it is loaded, so a frame has to run before the
  // transfer is expected.
  w.rt.RunFrame();
  ASSERT_EQ(http.transfers.size(), 1u);
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  ASSERT_TRUE(t.item->texture);
  EXPECT_EQ(t.item->texture->width, 2);
  // Decoding what is on disk shows that the fresh download replaced the junk, not merely that some
  // file is there.
  EXPECT_TRUE(w.codec.Decode(*w.files.ReadBytes("5/Outfit/12.png")));
}

TEST(TextureCache, OneTransferStoresEveryFileAskedForIt) {
  // An item and a stat icon of the same address: one download, each file stored.
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Target a = MakeItem(w), b = MakeItem(w);
  w.worker->TextureDownloader(kUrl, "12", a.element, "Item");
  w.worker->TextureDownloader(kUrl, "40", b.element, "Stat");
  // No frame has run yet, so the second request joined the first one's transfer at the call
  // itself.
  EXPECT_EQ(http.transfers.size(), 1u);
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_TRUE(w.files.Exists("5/Item/12.png"));
  EXPECT_TRUE(w.files.Exists("5/Stat/40.png"));
}

TEST(TextureCache, OneFilePerBookFolder) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http, "5");
  Target t = MakeItem(w);
  w.worker->DownloadLocal(kUrl, "73", "Outfit");
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_TRUE(w.files.Exists("5/Outfit/73.png"));
  // The same key in another book is a separate file; the address is fetched once all the same.
  StorageData::Instance()->CurrentBookFolder = "6";
  // No answer is handed out after this call, so the picture can come only from what was stored for
  // book 5. It ends up as a file of book 6 as well as on the target.
  w.worker->TextureDownloader(kUrl, "73", t.element, "Outfit");
  w.rt.RunSeconds(0.1);
  EXPECT_EQ(http.transfers.size(), 1u);
  EXPECT_TRUE(w.files.Exists("6/Outfit/73.png"));
  EXPECT_TRUE(t.item->texture);
}

// One download per address: a second request while the first is in flight waits for it; one after
// it (a portrait that is also face 1) copies its file.
TEST(TextureCache, AnAddressIsDownloadedOnceWhateverFilesItFills) {
  // The two rows differ in when the second request comes and which file it wants: the same file
  // while the transfer is open, or another file once the first is stored.
  struct Case {
    const char* name;
    bool whileInFlight;
    const char* secondName;
  };
  for (const Case& c : {Case{"the same file, in flight", true, "12"}, Case{"another file, afterwards", false, "501"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    Target a = MakeItem(w), b = MakeItem(w);
    auto answer = [](const std::string&) { return Body(PngOf(3, 2)); };
    WaitFor(w, {"5/Outfit/12.png", std::string("5/Outfit/") + c.secondName + ".png"});
    w.worker->TextureDownloader(kUrl, "12", a.element, "Outfit");
    if (!c.whileInFlight) {
      http.FinishAll(answer);
      w.rt.RunSeconds(0.1);
    }
    w.worker->TextureDownloader(kUrl, c.secondName, b.element, "Outfit");
    if (c.whileInFlight) {
      // Tasks are counted per request and not per transfer, so two callers waiting for one
      // download make 2.
      EXPECT_EQ(AssyncDownload::CountTasks(), 2);
    }
    // In the second row there is no new transfer for this to answer; the count of 1 below shows
    // that the file was copied.
    http.FinishAll(answer);
    w.rt.RunSeconds(0.1);
    EXPECT_EQ(http.CountOf(kUrl), 1u);
    ASSERT_TRUE(a.item->texture && b.item->texture);
    EXPECT_EQ(b.item->texture->width, 3);
    EXPECT_TRUE(w.files.Exists(std::string("5/Outfit/") + c.secondName + ".png"));
    // Compared with the total and not a fixed number, because in the first row both expected paths
    // are the same one.
    EXPECT_EQ(w.loading->ImageSetuped(), w.loading->AllImageCount);
    EXPECT_EQ(AssyncDownload::CountTasks(), 0);
    if (c.whileInFlight) continue;
    // The file copied from broken meanwhile: the address is fetched again rather than copied.
    ASSERT_TRUE(w.files.WriteBytes("5/Outfit/12.png", {'x'}));
    // The copy source is the file first stored for the address. With that one broken a second
    // transfer starts, although 501.png was filled from the same address.
    w.worker->DownloadLocal(kUrl, "502", "Outfit");
    w.rt.RunSeconds(0.1);
    EXPECT_EQ(http.CountOf(kUrl), 2u);
    http.FinishAll(answer);
    w.rt.RunSeconds(0.1);
    EXPECT_TRUE(w.codec.Decode(*w.files.ReadBytes("5/Outfit/502.png")));
  }
}

// A request with no target still has its cached file decoded before it counts, so the loading
// screen does not count a picture that nobody could show.
TEST(TextureCache, ABrokenCachedBackgroundIsFetchedAgainBeforeItCounts) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  ASSERT_TRUE(w.files.WriteBytes("5/Background/3.png", {'j', 'u', 'n', 'k'}));
  WaitFor(w, {"5/Background/3.png"});
  w.worker->DownloadLocal(kUrl, "3", "Background");
  w.rt.RunSeconds(0.1);
  EXPECT_EQ(w.loading->ImageSetuped(), 0);  // not loaded yet
  ASSERT_EQ(http.transfers.size(), 1u);
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
  EXPECT_TRUE(w.codec.Decode(*w.files.ReadBytes("5/Background/3.png")));
}

TEST(TextureCache, DownloadLocalCountsCachedPicturesToo) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  ASSERT_TRUE(w.files.WriteBytes("5/Background/3.png", PngOf(2, 2)));
  WaitFor(w, {"5/Background/3.png"});
  w.worker->DownloadLocal(kUrl, "3", "Background");
  w.rt.RunFrame();
  EXPECT_TRUE(http.transfers.empty());
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
}

TEST(TextureCache, NameThatLeavesTheDataFolderIsNeverWritten) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.worker->DownloadLocal(kUrl, "../../escape", "Outfit");
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape.png"));
  // Whatever becomes of the file name, the request's task is given back.
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
}

TEST(TextureCache, PreviewShownTwiceOnOneWorkerIsFetchedOnce) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  // Taken before the first call, so the last checks measure what the book art added to the loading
  // screen's numbers, which is nothing.
  const int32_t total = w.loading->AllImageCount, setUp = w.loading->ImageSetuped();
  Element& view = w.rt.ScreenRoot().AddChild("Card");
  w.worker->SetupBookTexture(kUrl, "5Preview", &view, nullptr);
  http.FinishAll([](const std::string&) { return Body(PngOf(3, 3)); });
  w.rt.RunSeconds(0.1);
  ASSERT_TRUE(view.picture && view.picture->image);
  EXPECT_TRUE(w.files.Exists("BookArt/5Preview.png"));
  // Emptying the view means the check after the second call can pass only if that call filled it.
  // No frame runs in between, so the picture is given during the call.
  view.picture->image.reset();
  w.worker->SetupBookTexture(kUrl, "5Preview", &view, nullptr);
  EXPECT_TRUE(view.picture->image);
  EXPECT_EQ(http.transfers.size(), 1u);
  EXPECT_EQ(w.loading->AllImageCount, total) << "book art is not waited for";
  EXPECT_EQ(w.loading->ImageSetuped(), setUp);
}

TEST(TextureCache, PortraitLandsInTheBookFolderAndIsHeld) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Element& view = w.rt.ScreenRoot().AddChild("Portrait");
  auto& holder = view.AddComponent<TextureHolder>();
  w.worker->SetupBookTexture(kUrl, "5Portrait", &view, &holder);
  http.FinishAll([](const std::string&) { return Body(PngOf(3, 3)); });
  w.rt.RunSeconds(0.1);
  // The name decides the folder: 5Preview went to BookArt, while 5Portrait goes to the folder of
  // book 5.
  EXPECT_TRUE(w.files.Exists("5/5Portrait.png"));
  // The holder and the view share one image, so the comparison is of pointers.
  EXPECT_EQ(holder.texture, view.picture->image);
}

TEST(TextureCache, ScreenChangeMidDownloadGivesTheTasksBack) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Target t = MakeItem(w);
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  w.worker->BackgroundLoading(kUrl + "?b", "1", t.element, "Background");
  // TextureDownloader accounts for one task, as the earlier tests show, so BackgroundLoading takes
  // the other two. Its address has a query added to keep it from joining the first transfer.
  EXPECT_EQ(AssyncDownload::CountTasks(), 3);
  w.rt.LoadScreen(1);
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  // The transfers finishing later reach nobody.
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
}

// The frame loop only takes finished pictures: while the picture worker is held the answer is in,
// but the target stays empty, the task is still counted and nothing is stored; the frame after the
// worker ran gives the picture.
TEST(TextureCache, APictureIsDecodedOnTheWorkerAndGivenByALaterFrame) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Target t = MakeItem(w);
  WaitFor(w, {"5/Outfit/12.png"});
  // Held before the request is made, so that the answer cannot be decoded before the checks on the
  // waiting state.
  w.pictures.Hold(true);
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  http.FinishAll([](const std::string&) { return Body(PngOf(4, 3)); });
  // Half a second of frames goes by with the answer already in, which shows that the frame loop
  // does not decode the picture itself.
  w.rt.RunSeconds(0.5);
  EXPECT_FALSE(t.item->texture);
  EXPECT_EQ(w.loading->ImageSetuped(), 0);
  EXPECT_EQ(AssyncDownload::CountTasks(), 1);
  EXPECT_FALSE(w.files.Exists("5/Outfit/12.png"));
  EXPECT_EQ(w.pictures.Pending(), 1u);
  w.pictures.Hold(false);
  w.rt.RunFrames(2);
  ASSERT_TRUE(t.item->texture);
  EXPECT_EQ(t.item->texture->width, 4);
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  EXPECT_TRUE(w.files.Exists("5/Outfit/12.png"));
}

// A screen change while pictures wait on the worker (a download and a cached file): their
// routines go, the jobs are skipped and reach nobody, and the download's file is not stored (the
// next reading fetches it again).
TEST(TextureCache, ScreenChangeWhilePicturesDecodeReachesNobody) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  ASSERT_TRUE(w.files.WriteBytes("5/Item/7.png", PngOf(2, 2)));
  Target t = MakeItem(w);
  w.pictures.Hold(true);
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  // This file is already on disk, so the request leads to a decode without a transfer. The
  // separate address keeps it from joining the download above.
  w.worker->TextureDownloader(kUrl + "?7", "7", t.element, "Item");
  http.FinishAll([](const std::string&) { return Body(PngOf(4, 3)); });
  w.rt.RunSeconds(0.5);
  // One job is the downloaded picture and the other the cached file, so both kinds go through the
  // picture worker.
  EXPECT_EQ(w.pictures.Pending(), 2u);
  w.rt.LoadScreen(1);
  // The tasks come back at the screen change itself, while the two jobs are still held.
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  w.pictures.Hold(false);
  w.rt.RunFrames(2);
  EXPECT_EQ(w.pictures.Pending(), 0u);
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  EXPECT_FALSE(w.files.Exists("5/Outfit/12.png"));
}

TEST(TextureCache, TargetDestroyedBeforeThePictureArrivesIsSkipped) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Target t = MakeItem(w);
  WaitFor(w, {"5/Outfit/12.png"});
  w.worker->TextureDownloader(kUrl, "12", t.element, "Outfit");
  Destroy(t.element);
  // Lets the destruction take effect before the answer arrives, so the routine finds its target
  // gone.
  w.rt.RunFrame();
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
  w.rt.RunSeconds(0.1);
  EXPECT_TRUE(w.files.Exists("5/Outfit/12.png"));
  // The picture counts even without a target; otherwise the loading screen would stay one short of
  // the total it waits for.
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
}

}  // namespace
}  // namespace fw::test
