// The picture cache's read-then-refetch path: a series picture whose cached file holds the
// input's first part is asked for; a file that does not decode is fetched again, and the answer
// (the input's second part) is decoded, handed to the target and stored.
//
// Input: two bytes (big-endian) giving the length of the cached file's bytes, those bytes, then
// the answer's body. An empty cached part means no file.
#include <cstdint>
#include <vector>

#include "assets/assync_download.h"
#include "assets/loading_layout.h"
#include "assets/preload_records.h"
#include "fuzz_input.h"
#include "platform/files.h"
#include "platform/image_codec.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "stage/narrative.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"

namespace {

constexpr const char* kUrl = "https://pictures.test/item12.png";
constexpr const char* kPath = "5/Outfit/12.png";

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static fw::fuzz::ProcessFolder folder("picture-cache");
  if (size < 2) return 0;
  std::size_t cachedSize = std::min<std::size_t>(size - 2, (std::size_t{data[0]} << 8) | data[1]);
  std::vector<uint8_t> cached(data + 2, data + 2 + cachedSize);
  std::vector<uint8_t> answer(data + 2 + cachedSize, data + size);

  folder.Empty();
  fw::LogCapture quiet;
  fw::Files files(folder.path());
  if (!cached.empty()) Expect(files.WriteBytes(kPath, cached));
  fw::test::ScriptedHttpFake http;
  http.On("pictures.test", fw::test::Answer(std::string(answer.begin(), answer.end())));
  fw::StandardImageCodec codec;

  {
    fw::Runtime rt;
    rt.services.http = &http;
    rt.services.images = &codec;
    rt.services.files = &files;
    rt.AddPoller([&http] { http.Poll(); });
    fw::AssyncDownload* worker = nullptr;
    fw::Narrative* stage = nullptr;
    rt.RegisterScreen(1, "Reader", [&](fw::Element& root) {
      fw::StorageData& storage = fw::CreateStorageData(root);
      storage.CurrentBookFolder = "5";
      storage.IdImageWide = "5";
      root.AddChild("ParseJson").AddComponent<fw::ParseJson>();
      stage = &fw::BuildStageLayer(root);
      if (!stage->itemHolder) stage->itemHolder = &root.AddChild("Holder");
      fw::BuildLoadingOverlay(root);
      worker = &root.AddChild("Worker").AddComponent<fw::AssyncDownload>();
    });
    rt.LoadScreen(1);
    rt.RunFrame();
    fw::Element& target = stage->itemHolder->AddChild("Item");
    auto& item = target.AddComponent<fw::ItemPrefab>();
    worker->TextureDownloader(kUrl, "12", &target, "Outfit");
    rt.RunSeconds(0.5);

    const bool cachedDecodes = !cached.empty() && codec.Decode(cached);
    const bool answerDecodes = static_cast<bool>(codec.Decode(answer));
    // A good cached file is used as it is; otherwise the answer is asked for, and what decodes
    // reaches the target and the cache.
    Expect(http.Count("pictures.test") == (cachedDecodes ? 0u : 1u));
    if (cachedDecodes || answerDecodes) {
      Expect(item.texture && !item.texture->Empty());
      auto stored = files.ReadBytes(kPath);
      Expect(stored && codec.Decode(*stored));
    }
    Expect(fw::AssyncDownload::CountTasks() == 0);
  }
  return 0;
}
