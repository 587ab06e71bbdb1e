#pragma once
// A reader screen's stage on the manual clock: the loading overlay, the outfit catalogue with its
// own picture worker, the dialogue layer, the variable store and the server client. Picture
// transfers stay in flight until the test answers them; the step player sits on an inactive
// element so that it asks the server for nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/loading_layout.h"
#include "dialogue/dialogue_layout.h"
#include "dialogue/say_dialog.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/image_codec.h"
#include "platform/picture_worker.h"
#include "platform/runtime.h"
#include "screens/reader_parts.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "stage/hero_helper.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
#include "stage/outfit_prefab.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"
#include "support/test_device.h"

namespace fw::stage_test {

using StillDevice = test::TestDevice;

// Transfers stay open until Answer; every request is kept.
class HeldHttp : public Http {
 public:
  struct Transfer {
    std::string url;
    std::shared_ptr<AsyncState<HttpResponse>> state;
  };
  std::vector<Transfer> transfers;

  Async<HttpResponse> Send(HttpRequest request) override {
    Async<HttpResponse> result;
    transfers.push_back({request.url, result.State()});
    return result;
  }
  void Poll() override {}
  std::size_t InFlight() const override {
    std::size_t n = 0;
    for (const auto& t : transfers) n += t.state->done ? 0 : 1;
    return n;
  }
  // Answers every open transfer with a picture of the given size.
  void AnswerAll(int width, int height) {
    StandardImageCodec codec;
    HttpResponse r;
    r.status = 200;
    r.body = codec.EncodePng(*Image::Make(width, height, 0x996633ff));
    for (auto& t : transfers)
      if (!t.state->done) t.state->Complete(r);
  }
  std::vector<std::string> Urls() const {
    std::vector<std::string> out;
    for (const auto& t : transfers) out.push_back(t.url);
    return out;
  }
};

inline Variable OutfitVariable(int id, const std::string& set, const std::string& layer,
                               std::vector<std::string> options) {
  Variable v;
  v.Id = id;
  v.Set = set;
  v.Name = layer;
  for (auto& o : options)
    v.Images.push_back({o, "https://127.0.0.1/" + set + "/" + std::to_string(id) + "/" + o + ".png", "Вариант " + o});
  return v;
}

inline Step MakeStep(int id, int type, std::vector<int> conns, std::string hero = "") {
  Step s;
  s.Id = id;
  s.Type = type;
  s.Text = "Шаг " + std::to_string(id);
  s.Conns = std::move(conns);
  s.Hero = std::move(hero);
  return s;
}

// The heroine (GG), Leo and Mia (no portrait), the heroine's five layers and Leo's three, and a
// variable of a character the series does not have.
inline ListStory SampleSeries() {
  ListStory doc;
  doc.Heroes = {{1, 1, "Алиса", "GG", "", "https://127.0.0.1/hero/1.png"},
                {2, 0, "Лео", "Leo", "", "https://127.0.0.1/hero/2.png"},
                {3, 0, "Мия", "Mia", "", ""}};
  doc.Variables = {OutfitVariable(7, "OutfitGG", "dress", {"dress1", "dress2", "dress3", "dress03"}),
                   OutfitVariable(8, "OutfitGG", "hair", {"hair0", "hair1", "hair2", "hairX2"}),
                   OutfitVariable(9, "OutfitGG", "face", {"face1", "face2"}),
                   OutfitVariable(10, "OutfitGG", "emotion", {"emotion1face1", "emotion2face1", "emotion1face2"}),
                   OutfitVariable(11, "OutfitGG", "decoration", {"decoration1"}),
                   OutfitVariable(12, "OutfitLeo", "dress", {"dress1", "dress2"}),
                   OutfitVariable(13, "OutfitLeo", "face", {"face1"}),
                   OutfitVariable(14, "OutfitLeo", "emotion", {"emotion1face1"}),
                   OutfitVariable(15, "OutfitNobody", "dress", {"dress1"})};
  Step dressing = MakeStep(100, kStepDressing, {101}, "1");
  dressing.Outfits = {{7, "Платье три", 3, 0}, {8, "Коса", 2, 0}};
  Step effect = MakeStep(101, 0, {102});
  effect.Out = "OutfitGG.hair=1;OutfitGG.dress=2";
  doc.Steps = {dressing, effect, MakeStep(102, kStepEnd, {102})};
  return doc;
}

struct StageWorld : ::testing::Test {
  Runtime rt;
  StandardImageCodec codec;
  PictureWorker pictures{rt};
  StillDevice device;
  HeldHttp http;
  std::unique_ptr<Files> files;
  std::filesystem::path dataFolder;
  StorageData* storage = nullptr;
  ParseJson* parseJson = nullptr;
  Narrative* narrative = nullptr;
  HeroHelper* heroHelper = nullptr;
  VariableManager* vm = nullptr;
  SayDialog* say = nullptr;
  StoryTale* story = nullptr;
  LoadingHelper* loading = nullptr;

  void SetUp() override {
    Outbox::ResetMemory();
    std::string folder = (std::filesystem::temp_directory_path() / "fw-stage-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    dataFolder = folder;
    files = std::make_unique<Files>(dataFolder);
    rt.services.http = &http;
    rt.services.images = &codec;
    rt.services.pictures = &pictures;
    rt.services.files = files.get();
    rt.services.device = &device;
    Element& root = rt.ScreenRoot();
    storage = &CreateStorageData(rt.PersistentRoot());
    storage->Dir = dataFolder;
    storage->CurrentBookFolder = "5";
    ReaderPartsOptions options;
    options.storage = false;
    options.player = ReaderPartsOptions::Player::Idle;
    options.menus = false;
    options.pictures = false;
    ReaderParts parts = BuildReaderParts(root, options);
    parseJson = parts.parseJson;
    vm = parts.variables;
    narrative = parts.narrative;
    heroHelper = parts.heroHelper;
    say = parts.sayDialog;
    loading = parts.loading;
    story = parts.storyTale;
    rt.RunFrame();
  }

  void TearDown() override {
    Outbox::ResetMemory();
    std::error_code ec;
    std::filesystem::remove_all(dataFolder, ec);
  }

  // The figures and records of a series, as the server client's follow-ups make them, started.
  void Load(const ListStory& doc) {
    parseJson->seriaData = doc;
    heroHelper->HeroDownloder();
    heroHelper->OutfitDownloader();
    rt.RunFrame();
  }

  // Sets the share of pictures set up.
  void Progress(int percent) {
    loading->AllImageCount = 100;
    loading->ImageSetuped(percent);
    rt.RunFrame();
  }

  HeroPrefab* Figure(const std::string& name) { return narrative->FindHero(name); }

  static std::vector<std::string> Keys(const std::vector<OutfitPrefab*>& list) {
    std::vector<std::string> out;
    for (auto* r : list) out.push_back(r->element().name());
    return out;
  }
  static std::string Worn(const std::vector<OutfitPrefab*>& worn) { return worn.empty() ? "-" : worn[0]->Value; }
  static std::string TextOf(Element* e) { return e && e->text ? e->text->text : std::string("<none>"); }
  // A picture of its own for a record (the sample library's layers are one 800x1540 canvas).
  static void Give(OutfitPrefab* record, int width = 80, int height = 154) {
    record->texture = Image::Make(width, height);
  }
};

}  // namespace fw::stage_test
