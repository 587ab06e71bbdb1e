/*
 * Turns the series document held by ParseJson into stage objects and download work. HeroDownloder
 * makes the figures; OutfitDownloaders then collects the outfit keys the steps name, makes records
 * for the options that qualify and files them in their figure's layers. Both put pictures in the
 * queues of LoadingHelper, which OutfitDownloaders walks once the records exist. Key(variable id,
 * value) links the stages: it is the entry in SeriaOutfit, the name of the record's element and
 * the name given to the download. FinderOutfitSeriaData is the late path, for an outfit a figure
 * must restore but has no record of.
 */
#include "stage/hero_helper.h"

#include <algorithm>
#include <charconv>

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
#include "stage/outfit_names.h"
#include "stage/outfit_prefab.h"
#include "state/storage_data.h"

namespace fw {

using namespace outfit_names;

namespace {

bool HasHeroNamed(const ListStory& document, const std::string& name) {
  return std::any_of(document.Heroes.begin(), document.Heroes.end(), [&](const Hero& h) { return h.Name == name; });
}

// The digits of an effect piece read as an integer and written back ("03" -> "3"); empty when they
// are none or do not fit.
std::string AsInteger(const std::string& digits) {
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so the end pointer is what rejects
  // "3a".
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return "";
  return std::to_string(value);
}

std::string HeroFolder() {
  auto* storage = StorageData::Instance();
  return storage ? storage->HeroPath : std::string("Hero");
}

}  // namespace

void HeroHelper::Awake() {
  auto* storage = StorageData::Instance();
  OutfitPath = storage ? storage->OutfitPath : std::string("Outfit");
  assyncDownload = &element().AddComponent<AssyncDownload>();
  TakeReferences();
}

// Fills only references that are still null, so methods can repeat it cheaply: a ParseJson or
// Narrative that appeared after Awake is picked up, and one set from outside is kept. The stage
// takes this helper only if it has none.
void HeroHelper::TakeReferences() {
  if (!Runtime::HasCurrent()) return;
  auto& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!narrative) narrative = rt.FindObjectOfType<Narrative>();
  if (narrative && !narrative->heroHelper) narrative->heroHelper = this;
}

void HeroHelper::HeroDownloder() {
  TakeReferences();
  if (!parseJson || !narrative || !narrative->heroHolder) return;
  const auto& heroes = parseJson->seriaData.Heroes;
  LoadingHelper* loading = LoadingHelper::Instance();
  auto& rt = Runtime::Current();
  for (const Hero& hero : heroes) {
    Element* e = rt.Instantiate(narrative->heroPrefab, *narrative->heroHolder);
    auto* figure = e ? e->GetComponent<HeroPrefab>() : nullptr;
    if (!figure) continue;
    // Filled right after creation because HeroPrefab::Setup reads Type, narrative and heroHelper.
    // A character without an image still gets its figure.
    figure->Id = hero.Id;
    figure->Type = hero.Type;
    figure->Title = hero.Title;
    figure->Name = hero.Name;
    figure->parseJson = parseJson;
    figure->narrative = narrative;
    figure->heroHelper = this;
    narrative->heroObject.push_back(figure);
    if (!hero.Image.empty() && loading)
      loading->pushUrlToOutQueue({hero.Image, std::to_string(hero.Id), e, HeroFolder()});
  }
}

// Two sources name outfits: the offers of steps of type 2, and the effects in Out, which are
// separated by semicolons. A key named twice is stored twice.
void HeroHelper::GetSeriaOutfit() {
  TakeReferences();
  if (!parseJson) return;
  const ListStory& document = parseJson->seriaData;
  for (const Step& step : document.Steps) {
    if (step.Type == 2)
      for (const Outfit& offer : step.Outfits) SeriaOutfit.push_back(Key(offer.VarId, std::to_string(offer.Value)));
    if (!Contains(step.Out, "Outfit")) continue;
    std::size_t begin = 0;
    // An empty piece after a closing semicolon is let through and skipped for having no number;
    // the last pass sets begin to size + 1, which ends the loop.
    while (begin <= step.Out.size()) {
      std::size_t end = step.Out.find(';', begin);
      if (end == std::string::npos) end = step.Out.size();
      const std::string piece = step.Out.substr(begin, end - begin);
      begin = end + 1;
      const std::string n = Digits(piece);
      const std::string value = AsInteger(n);
      if (value.empty()) continue;
      for (const char* layer : {"dress", "emotion", "hair"}) {
        if (!Contains(piece, layer)) continue;
        // For the piece "OutfitGG.dress=3", n is "3", hero becomes "GG" and optionName "dress3". A
        // variable then counts when its Set contains "GG", its Name contains "dress" and one of
        // its images is called "dress3".
        const std::string hero = RemoveAll(RemoveAll(piece, "Outfit"), std::string(".") + layer + "=" + n);
        const std::string optionName = layer + n;
        for (const Variable& variable : document.Variables) {
          if (!Contains(variable.Set, hero) || !Contains(variable.Name, layer)) continue;
          const bool offered = std::any_of(variable.Images.begin(), variable.Images.end(),
                                           [&](const Images& option) { return option.Name == optionName; });
          if (offered) SeriaOutfit.push_back(Key(variable.Id, value));
        }
      }
    }
  }
}

void HeroHelper::OutfitDownloader() { StartRoutine(OutfitDownloaders()); }

Routine HeroHelper::OutfitDownloaders() {
  // Must come before the loop, which picks from SeriaOutfit. The figures should exist by now too:
  // a record whose figure is not found is queued but gets no layer.
  GetSeriaOutfit();
  TakeReferences();
  if (!parseJson || !narrative || !narrative->outfitHolder) co_return;
  const ListStory& document = parseJson->seriaData;
  LoadingHelper* loading = LoadingHelper::Instance();

  // Records first, all in this frame, so that the figures find their lists full when they start.
  HeroPrefab* figure = nullptr;
  std::string figureName;
  bool looked = false;
  for (const Variable& variable : document.Variables) {
    if (!Contains(variable.Set, "Outfit")) continue;
    const std::string hero = HeroName(variable.Set);
    if (!HasHeroNamed(document, hero)) continue;
    for (const Images& option : variable.Images) {
      const std::string value = Digits(option.Name);
      const std::string key = Key(variable.Id, value);
      // Faces, emotions and the dresses of characters other than "GG" are always included. The
      // rest, such as hair and the dresses of "GG", need their key in SeriaOutfit.
      bool included =
          variable.Name == "face" || variable.Name == "emotion" || (variable.Name == "dress" && hero != "GG");
      if (!included) {
        auto named = std::find(SeriaOutfit.begin(), SeriaOutfit.end(), key);
        if (named != SeriaOutfit.end()) {
          // A match uses up one entry, so a key named once admits one option.
          SeriaOutfit.erase(named);
          included = true;
        }
      }
      if (!included) continue;
      OutfitPrefab* record = MakeOutfitRecord(*narrative, variable, option);
      if (!record) continue;
      // Consecutive variables of one character share a single FindHero lookup, and a null result
      // is remembered too. `looked` tells "no lookup yet" from a hero whose name is empty.
      if (!looked || figureName != hero) {
        figure = narrative->FindHero(hero);
        figureName = hero;
        looked = true;
      }
      if (figure && IsLayerWord(variable.Name)) {
        record->partOutfit = variable.Name;
        figure->Layer(variable.Name)->push_back(record);
      }
      if (loading) loading->pushUrlToOutQueue({option.Image, key, &record->element(), OutfitPath});
    }
  }
  if (!loading || !assyncDownload) co_return;

  // Backgrounds only into the cache, five at a time.
  for (std::size_t i = 0; (loading = LoadingHelper::Instance()) && i < loading->queueBackImages.size(); ++i) {
    // The loading screen is looked up again on each pass because it can go away during a wait, and
    // the entry is copied so that nothing refers into the queue while the routine is suspended. At
    // i = 4 the fifth picture has been started and the half-second pause follows.
    const DownloadEntry entry = loading->queueBackImages[i];
    assyncDownload->DownloadLocal(entry.url, entry.nameId, entry.folder);
    if ((i + 1) % 5 == 0) co_await WaitSeconds(0.5);
  }
  // Null here means the loop ended because the loading screen was gone, not because the queue was
  // finished.
  if (!loading) co_return;
  Log("queueBackImages done.");

  // Portraits and outfits one by one, while fewer than 6 cache operations run.
  for (std::size_t i = 0; (loading = LoadingHelper::Instance()) && i < loading->queueOutfitImages.size(); ++i) {
    const DownloadEntry entry = loading->queueOutfitImages[i];
    assyncDownload->TextureDownloader(entry.url, entry.nameId, entry.target, entry.folder);
    // Waiting after the start holds back the next picture: with six operations running, the loop
    // stays here until one ends.
    co_await WaitUntil([] { return AssyncDownload::CountTasks() < 6; });
  }
}

void HeroHelper::FinderOutfitSeriaData(int VarId, const std::string& Value) {
  TakeReferences();
  if (!parseJson || !narrative) return;
  const ListStory& document = parseJson->seriaData;
  auto& rt = Runtime::Current();
  for (const Variable& variable : document.Variables) {
    if (variable.Id != VarId || !Contains(variable.Set, "Outfit")) continue;
    const std::string hero = HeroName(variable.Set);
    if (!HasHeroNamed(document, hero)) continue;
    for (const Images& option : variable.Images) {
      const std::string value = Digits(option.Name);
      if (value != Value) continue;
      const std::string key = Key(VarId, value);
      LoadingHelper* loading = LoadingHelper::Instance();
      // While pictures are still being counted the lists may not be final: always make a record.
      const bool settled = !loading || loading->ProgressLoadImage >= 100;
      // HeroPrefab begins restoring above 69, so between 70 and 99 a new record is made even if
      // one with this key is already filed. Without a loading screen the lists are taken as final.
      OutfitPrefab* found = settled && narrative->GGprefab ? narrative->GGprefab->OutfitFinder(key) : nullptr;
      Element* target = found ? &found->element() : nullptr;
      if (!found) {
        if (!narrative->outfitHolder) continue;
        Element* e = rt.Instantiate(narrative->outfitPrefab, *narrative->outfitHolder);
        auto* record = e ? e->GetComponent<OutfitPrefab>() : nullptr;
        if (!record) continue;
        e->SetName(key);
        record->Title = option.Title;
        record->Value = value;
        record->VarId = variable.Id;
        record->url = option.Image;
        record->nameOutfit = key;
        narrative->AllOutfit.push_back(record);
        if (variable.Name != "emotion" && IsLayerWord(variable.Name))
          if (HeroPrefab* figure = narrative->FindHero(hero)) {
            record->partOutfit = variable.Name;
            figure->Layer(variable.Name)->push_back(record);
          }
        target = e;
      }
      if (assyncDownload) assyncDownload->BackgroundLoading(option.Image, key, target, OutfitPath);
    }
  }
}

void HeroHelper::LoadStorageOutfit(OutfitPrefab* outfitPrefab) {
  if (outfitPrefab) StartRoutine(LoadStorageOutfit_start(outfitPrefab));
}

Routine HeroHelper::LoadStorageOutfit_start(OutfitPrefab* outfitPrefab) {
  if (assyncDownload)
    assyncDownload->BackgroundLoading(outfitPrefab->url, outfitPrefab->Key(), &outfitPrefab->element(), OutfitPath);
  co_await NextFrame();
}

OutfitPrefab* MakeOutfitRecord(Narrative& narrative, const Variable& variable, const Images& option) {
  if (!narrative.outfitHolder) return nullptr;
  Element* e = Runtime::Current().Instantiate(narrative.outfitPrefab, *narrative.outfitHolder);
  auto* record = e ? e->GetComponent<OutfitPrefab>() : nullptr;
  if (!record) return nullptr;
  const std::string value = Digits(option.Name);
  // OutfitFinder and OutfitCheck compare element names, so the key must go on the element, while
  // nameOutfit keeps the option's own name. Setting partOutfit and joining a layer list are left
  // to the caller, which looks up the figure.
  e->SetName(Key(variable.Id, value));
  record->Title = option.Title;
  record->Value = value;
  record->VarId = variable.Id;
  record->Set = variable.Set;
  record->url = option.Image;
  record->nameOutfit = option.Name;
  narrative.AllOutfit.push_back(record);
  return record;
}

}  // namespace fw
