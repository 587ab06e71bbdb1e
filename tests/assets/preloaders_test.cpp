/*
 * Checks how the background, item and stat helpers turn a story document into stage elements,
 * awaited pictures and downloads. Each test puts a Document into client->seriaData first, because
 * the helpers read it from there, then calls a helper, answers the held transfers and runs frames
 * until textures and files are in. Items and stats are requested straight away, items with at most
 * six cache tasks under way, while backgrounds are only queued until the stage loads them.
 */
#include <gtest/gtest.h>

#include <set>

#include "assets/background_helper.h"
#include "assets/item_helper.h"
#include "assets/preload_records.h"
#include "assets/stat_helper.h"
#include "assets_fixture.h"

namespace fw::test {
namespace {

std::string ItemUrl(int id) { return "https://pictures.test/items/" + std::to_string(id) + ".png"; }

ListStory Document(int items) {
  ListStory doc;
  doc.Backgrounds = {{1, "https://pictures.test/bg/1.jpg"}, {2, "https://pictures.test/bg/2.jpg"}};
  // Item ids start at 11, so Document(3) has items 11, 12 and 13.
  for (int i = 1; i <= items; ++i) doc.Items.push_back({10 + i, ItemUrl(10 + i)});
  Variable courage;
  courage.Id = 12;
  courage.Name = "courage";
  courage.Title = "Смелость";
  courage.Icon = "https://pictures.test/stats/courage.png";
  // The copies differ from the first variable in id, name and icon: one icon is plain http and one
  // is empty. Only the https one may become a stat element.
  Variable plain = courage;
  plain.Id = 13;
  plain.Name = "plain";
  plain.Icon = "http://pictures.test/stats/plain.png";
  Variable none = courage;
  none.Id = 14;
  none.Name = "none";
  none.Icon = "";
  doc.Variables = {courage, plain, none};
  return doc;
}

void Answer(HeldHttp& http) {
  http.FinishAll([](const std::string&) { return Body(PngOf(2, 2)); });
}

TEST(Preloaders, BackgroundsAreQueuedNotFetched) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.client->seriaData = Document(0);
  w.client->backgroundHelper->BackgroundDownloder();
  ASSERT_EQ(w.stage->backgroundTexture.size(), 2u);
  EXPECT_EQ(w.stage->backgroundTexture[1]->Id, 2);
  EXPECT_EQ(w.stage->backgroundTexture[1]->Url, "https://pictures.test/bg/2.jpg");
  EXPECT_FALSE(w.stage->backgroundTexture[0]->texture);
  ASSERT_EQ(w.loading->queueBackImages.size(), 2u);
  EXPECT_EQ(w.loading->queueBackImages[0].nameId, "1");
  EXPECT_EQ(w.loading->queueBackImages[0].folder, "Background");
  // The queue points at the stage's own background element, so a picture loaded from the queue
  // ends up where the stage looks for it.
  EXPECT_EQ(w.loading->queueBackImages[0].target, &w.stage->backgroundTexture[0]->element());
  EXPECT_EQ(w.loading->AllImageCount, 2);
  EXPECT_TRUE(http.transfers.empty());

  // The stage loads a background when it first shows it, uncounted.
  w.stage->backgroundTexture[0]->LoadTexture();
  Answer(http);
  w.rt.RunSeconds(0.1);
  EXPECT_TRUE(w.stage->backgroundTexture[0]->texture);
  EXPECT_TRUE(w.files.Exists("5/Background/1.png"));
  EXPECT_EQ(w.loading->ImageSetuped(), 1) << "the picture the stage loaded is in";
}

TEST(Preloaders, EachItemPictureIsAskedForOnceAndCountedOnce) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.client->seriaData = Document(3);
  w.client->itemHelper->ItemDownloader();
  ASSERT_EQ(w.stage->AllItem.size(), 3u);
  EXPECT_EQ(w.loading->queueItemImages.size(), 3u);
  EXPECT_EQ(w.loading->AllImageCount, 3);
  EXPECT_EQ(AssyncDownload::CountTasks(), 3);
  // Three is below the limit of six tasks, so all the requests go out within the call, before any
  // frame runs.
  EXPECT_EQ(http.transfers.size(), 3u);
  w.loading->PicturesFiled();
  // Two are answered one by one, so the Answer below has only the third left to complete.
  http.transfers[0].state->Complete(Body(PngOf(2, 2)));
  http.transfers[1].state->Complete(Body(PngOf(2, 2)));
  w.rt.RunSeconds(0.2);
  EXPECT_EQ(w.loading->ImageSetuped(), 2);
  EXPECT_FALSE(w.loading->LoadingOut) << "one picture is still out";
  Answer(http);
  w.rt.RunSeconds(0.2);
  EXPECT_EQ(w.loading->ImageSetuped(), 3);
  EXPECT_TRUE(w.loading->LoadingOut);
  for (ItemPrefab* item : w.stage->AllItem) EXPECT_TRUE(item->texture);
  EXPECT_TRUE(w.files.Exists("5/Item/13.png"));
}

TEST(Preloaders, ItemWalkWaitsWhileSixTasksRun) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.client->seriaData = Document(8);
  w.client->itemHelper->ItemDownloader();
  // Of eight items six start at once; the walk then stops, and the last two have no element yet.
  EXPECT_EQ(w.stage->AllItem.size(), 6u);
  w.rt.RunSeconds(1);
  EXPECT_EQ(w.stage->AllItem.size(), 6u) << "held while six cache tasks are in progress";
  EXPECT_EQ(AssyncDownload::CountTasks(), 6);
  Answer(http);
  int peak = 0;
  // Answering after every frame frees task slots, which lets the walk go on to the seventh and
  // eighth item. The peak is read before each answer, while the new tasks are still open.
  for (int i = 0; i < 30; ++i) {
    w.rt.RunFrame();
    peak = std::max(peak, AssyncDownload::CountTasks());
    Answer(http);
  }
  EXPECT_LE(peak, 6);
  EXPECT_EQ(w.stage->AllItem.size(), 8u);
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  std::set<std::string> urls;
  for (const auto& t : http.transfers) urls.insert(t.request.url);
  // Eight different addresses in eight requests: none was left out and none was repeated.
  EXPECT_EQ(urls.size(), 8u);
  EXPECT_EQ(http.transfers.size(), 8u) << "no picture crossed the network twice";
  EXPECT_EQ(w.loading->AllImageCount, 8);
  EXPECT_EQ(w.loading->ImageSetuped(), 8);
}

TEST(Preloaders, OnlyHttpsIconsMakeStatElements) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.client->seriaData = Document(0);
  w.client->statHelper->StatDownloader();
  ASSERT_EQ(w.stage->AllStat.size(), 1u);
  StatPrefab* stat = w.stage->AllStat[0];
  EXPECT_EQ(stat->element().name(), "courage");
  // The variable's Name becomes the element's name and findName, while its Title becomes the
  // localized name.
  EXPECT_EQ(stat->findName, "courage");
  EXPECT_EQ(stat->localizedName, "Смелость");
  EXPECT_EQ(stat->id, 12);
  EXPECT_EQ(w.loading->AllImageCount, 1);
  EXPECT_EQ(http.transfers.size(), 1u);
  Answer(http);
  w.rt.RunSeconds(0.1);
  EXPECT_TRUE(stat->texture);
  // Stat 12, item 12 and outfit key 12 (variable 1, option 2) are different pictures.
  EXPECT_TRUE(w.files.Exists("5/Stat/12.png"));
  EXPECT_FALSE(w.files.Exists("5/Outfit/12.png") || w.files.Exists("5/Item/12.png"));
}

TEST(Preloaders, NoItemsAndNoIconsStartNothing) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.client->seriaData = Document(0);
  // Document(0) leaves out the items but still carries its three variables, so they have to be
  // cleared as well.
  w.client->seriaData.Variables.clear();
  w.client->itemHelper->ItemDownloader();
  w.client->statHelper->StatDownloader();
  EXPECT_EQ(w.loading->AllImageCount, 0);
  EXPECT_TRUE(w.stage->AllItem.empty() && w.stage->AllStat.empty());
}

}  // namespace
}  // namespace fw::test
