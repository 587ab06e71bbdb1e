// The outfit catalogue: which figures and option records a series gets, the names its pictures are
// filed under, and how the loading queues are drained.
#include <algorithm>
#include <set>

#include "platform/log.h"
#include "stage_fixture.h"

namespace fw::stage_test {
namespace {

struct Catalogue : StageWorld {};

struct RecordCase {
  const char* key;
  const char* figure;
  const char* layer;
  const char* value;
  const char* nameOutfit;
};

TEST_F(Catalogue, MakesOneRecordPerPictureTheSeriesCanShow) {
  Load(SampleSeries());
  const RecordCase cases[] = {
      // The heroine's dresses and hair only when a dressing step or an effect names them.
      {"72", "GG", "dress", "2", "dress2"},  // effect OutfitGG.dress=2
      {"73", "GG", "dress", "3", "dress3"},  // offered by the dressing step; dress03 is key 703
      {"81", "GG", "hair", "1", "hair1"},    // effect OutfitGG.hair=1
      {"82", "GG", "hair", "2", "hair2"},    // offered once: hairX2 has the same key and gets none
      // Faces and emotions always; other characters' dresses always.
      {"91", "GG", "face", "1", "face1"},
      {"92", "GG", "face", "2", "face2"},
      {"1011", "GG", "emotion", "11", "emotion1face1"},
      {"1021", "GG", "emotion", "21", "emotion2face1"},
      {"1012", "GG", "emotion", "12", "emotion1face2"},
      {"121", "Leo", "dress", "1", "dress1"},
      {"122", "Leo", "dress", "2", "dress2"},
      {"131", "Leo", "face", "1", "face1"},
      {"1411", "Leo", "emotion", "11", "emotion1face1"},
  };
  std::vector<std::string> expectedKeys;
  for (const RecordCase& c : cases) expectedKeys.push_back(c.key);
  EXPECT_EQ(Keys(narrative->AllOutfit), expectedKeys);  // no decoration, no character outside the series

  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.key);
    HeroPrefab* figure = Figure(c.figure);
    ASSERT_NE(figure, nullptr);
    auto& list = *figure->Layer(c.layer);
    auto it = std::find_if(list.begin(), list.end(), [&](OutfitPrefab* r) { return r->element().name() == c.key; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ((*it)->partOutfit, c.layer);
    EXPECT_EQ((*it)->Value, c.value);
    EXPECT_EQ((*it)->nameOutfit, c.nameOutfit);
    EXPECT_EQ((*it)->Title, std::string("Вариант ") + c.nameOutfit);
    EXPECT_EQ((*it)->Set, std::string("Outfit") + c.figure);
  }
  EXPECT_TRUE(Figure("GG")->decoration.empty());

  // Three figures in the document's order; the heroine is known to the stage once it started.
  ASSERT_EQ(narrative->heroObject.size(), 3u);
  EXPECT_EQ(narrative->heroObject[0]->Name, "GG");
  EXPECT_EQ(narrative->GGprefab, narrative->heroObject[0]);
  EXPECT_TRUE(narrative->GGprefab->ItsGG());
  // Waited for: every portrait and every option filed.
  EXPECT_EQ(loading->AllImageCount, 2 + 13);

  // Portraits under the hero id in "Hero", options under their key in "Outfit".
  std::vector<std::string> filed;
  for (const auto& e : loading->queueOutfitImages) filed.push_back(e.folder + "/" + e.nameId);
  std::vector<std::string> expectedFiled = {"Hero/1", "Hero/2"};
  for (const RecordCase& c : cases) expectedFiled.push_back(std::string("Outfit/") + c.key);
  EXPECT_EQ(filed, expectedFiled);
  EXPECT_EQ(loading->queueOutfitImages[0].target, &narrative->heroObject[0]->element());
  EXPECT_EQ(loading->queueOutfitImages[2].url, "https://127.0.0.1/OutfitGG/7/dress2.png");
}

TEST_F(Catalogue, ASeriesThatNamesNoOutfitGetsNoHeroineDressHairOrDecoration) {
  ListStory doc = SampleSeries();
  for (Step& s : doc.Steps) {
    s.Outfits.clear();
    s.Out.clear();
    s.Type = 0;
  }
  Load(doc);
  EXPECT_EQ(Keys(narrative->AllOutfit),
            (std::vector<std::string>{"91", "92", "1011", "1021", "1012", "121", "122", "131", "1411"}));
  EXPECT_TRUE(Figure("GG")->dress.empty());
  EXPECT_TRUE(Figure("GG")->hair.empty());
}

TEST_F(Catalogue, BringsPortraitsAndOutfitsAtMostSixAtATime) {
  Load(SampleSeries());
  rt.RunSeconds(0.5);
  EXPECT_EQ(AssyncDownload::CountTasks(), 6);  // the rest waits for fewer than 6 cache operations
  EXPECT_EQ(http.transfers[0].url, "https://127.0.0.1/hero/1.png");
  for (int round = 0; round < 4; ++round) {
    http.AnswerAll(80, 154);
    rt.RunSeconds(0.5);
    EXPECT_LE(AssyncDownload::CountTasks(), 6);
  }
  // Two portraits and thirteen options, each fetched once (Leo's first dress, put on at his
  // start, may be asked for by his figure as well).
  std::set<std::string> urls;
  for (const std::string& url : http.Urls()) urls.insert(url);
  EXPECT_EQ(urls.size(), 15u);
  EXPECT_LE(http.transfers.size(), 16u);
  HeroPrefab* gg = Figure("GG");
  ASSERT_TRUE(gg->texture);
  EXPECT_EQ(gg->texture->width, 80);
  for (OutfitPrefab* r : narrative->AllOutfit) {
    SCOPED_TRACE(r->element().name());
    ASSERT_TRUE(r->texture);
    EXPECT_EQ(r->texture->height, 154);
  }
  EXPECT_EQ(loading->ImageSetuped(), 15);
}

TEST_F(Catalogue, FetchesTheBackgroundQueueInBatchesOfFiveBeforeTheFigures) {
  LogCapture log;
  for (int i = 1; i <= 10; ++i)
    loading->pushUrlToBackQueue(
        {"https://127.0.0.1/bg/" + std::to_string(i) + ".png", std::to_string(i), nullptr, "Background"});
  auto requested = [&](const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& url : http.Urls())
      if (url.rfind(prefix, 0) == 0) out.push_back(url);
    return out;
  };
  Load(SampleSeries());
  EXPECT_EQ(requested("https://127.0.0.1/bg/").size(), 5u);
  rt.RunSeconds(0.45);
  EXPECT_EQ(requested("https://127.0.0.1/bg/").size(), 5u);
  rt.RunSeconds(0.1);
  EXPECT_EQ(requested("https://127.0.0.1/bg/").size(), 10u);
  EXPECT_FALSE(log.Contains("queueBackImages done."));
  EXPECT_TRUE(requested("https://127.0.0.1/hero/").empty());
  rt.RunSeconds(0.5);
  EXPECT_TRUE(log.Contains("queueBackImages done."));
  EXPECT_EQ(requested("https://127.0.0.1/hero/").size(), 1u);
}

TEST_F(Catalogue, MakesAnOutfitOnDemandAndReusesTheHeroinesOnceLoaded) {
  Load(SampleSeries());
  const std::size_t before = narrative->AllOutfit.size();

  // While pictures are still counted a record is always made, even for a key that exists.
  Progress(50);
  heroHelper->FinderOutfitSeriaData(7, "2");
  ASSERT_EQ(narrative->AllOutfit.size(), before + 1);
  OutfitPrefab* made = narrative->AllOutfit.back();
  EXPECT_EQ(made->element().name(), "72");
  EXPECT_EQ(made->nameOutfit, "72");
  EXPECT_EQ(made->Set, "");
  EXPECT_EQ(Figure("GG")->dress.back(), made);

  // An emotion made on demand is filed in no list.
  heroHelper->FinderOutfitSeriaData(10, "21");
  EXPECT_EQ(narrative->AllOutfit.back()->partOutfit, "");
  EXPECT_EQ(Figure("GG")->emotion.size(), 3u);

  // Once every picture is set up the heroine's record is reused: only its picture is asked for.
  Progress(100);
  const std::size_t settled = narrative->AllOutfit.size();
  heroHelper->FinderOutfitSeriaData(11, "1");  // a decoration put on by an effect
  ASSERT_EQ(narrative->AllOutfit.size(), settled + 1);
  heroHelper->FinderOutfitSeriaData(11, "1");
  EXPECT_EQ(narrative->AllOutfit.size(), settled + 1);
  EXPECT_EQ(Figure("GG")->decoration.size(), 1u);

  // Unknown variables and values, and characters the series does not have, change nothing.
  heroHelper->FinderOutfitSeriaData(99, "1");
  heroHelper->FinderOutfitSeriaData(7, "9");
  heroHelper->FinderOutfitSeriaData(15, "1");
  EXPECT_EQ(narrative->AllOutfit.size(), settled + 1);
}

}  // namespace
}  // namespace fw::stage_test
