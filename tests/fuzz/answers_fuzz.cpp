// The game server's answers as the reader's server client reads them, on the app's own library
// and reader screens (so every follow-up is the real one: book cards, preloaders, the currency
// labels, the purchase windows). One answer comes from the input; the others are well-formed.
//
// Input: one byte choosing the answer (token, books, session, document, player data, purchase),
// one byte choosing how it arrives (200, 401, 500, no network), then its body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/ad_service.h"
#include "platform/files.h"
#include "platform/image_codec.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/store_service.h"
#include "rewards/local_store.h"
#include "screens.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "state/storage_data.h"
#include "support/test_device.h"

namespace {

// One endpoint and the well-formed body it gives whenever the input has not chosen it. The
// position in the table matters too: the first input byte picks a route by index, so reordering or
// inserting entries changes what an existing input exercises.
struct Route {
  const char* path;
  const char* good;
};

// Well-formed answers of a small library: one book whose first series has a heroine, a choice
// and an end.
const Route kRoutes[] = {
    {"/api/gettoken/", R"({"token":"token-1"})"},
    {"/api/getbooks/",
     R"({"books":[{"Id":1,"Title":"Маяк","Description":"d","Tags":["t"],"Seasons":1,)"
     R"("Season":{"Id":1,"Num":1,"Title":"s","Series":1,"Image":"https://game.test/content/p.png",)"
     R"("ImageWide":"https://game.test/content/w.png","Preview":"","Wardrobe":"","Status":1,"bgPreview":"#ffeedd"},)"
     R"("Serie":{"Id":101,"Num":1,"Title":"Начало","Description":"","Image":"","First":"1","Status":1,"Step":0}}]})"},
    {"/api/startserie/",
     R"({"Session":{"FirstStep":1,"SessionId":7,"BookId":1,"SeasonId":1,"SeasonNum":1,"Step":0,"SerieId":"101",)"
     R"("SessionVariables":[{"VarId":1,"Set":"Choices","Name":"metLeo","Type":0,"Value":"0"},)"
     R"({"VarId":2,"Set":"Stats","Name":"Charm","Type":0,"Value":"1"}],"SessionOutfits":[],"Pays":[]},)"
     R"("Player":{"lang":"ru","coins":20,"points":2}})"},
    {"/api/getstory/",
     R"({"Variables":[{"Id":1,"Global":0,"Set":"Choices","Name":"metLeo","Title":"","Type":0,"Default":"0","Icon":"","Images":[]},)"
     R"({"Id":2,"Global":0,"Set":"Stats","Name":"Charm","Title":"Обаяние","Type":0,"Default":"1","Icon":"","Images":[]}],)"
     R"("Icons":[],"Steps":[{"Id":1,"Type":1,"Title":"Глава","Text":"Утро.","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":1,"Conns":[2],"Outfits":[],"Item":""},)"
     R"({"Id":2,"Type":0,"Title":"","Text":"Пойти?","Color":"","In":"","Out":"","Cost":0,"Hero":"GG","Bg":1,"Conns":[3,4],"Outfits":[],"Item":""},)"
     R"({"Id":3,"Type":0,"Title":"","Text":"Да","Color":"","In":"","Out":"Choices.metLeo=1;Stats.Charm=+1","Cost":0,"Hero":"","Bg":1,"Conns":[5],"Outfits":[],"Item":""},)"
     R"({"Id":4,"Type":0,"Title":"","Text":"Нет","Color":"","In":"","Out":"","Cost":5,"Hero":"","Bg":1,"Conns":[5],"Outfits":[],"Item":""},)"
     R"({"Id":5,"Type":9,"Title":"","Text":"Конец","Color":"","In":"","Out":"","Cost":0,"Hero":"","Bg":1,"Conns":[],"Outfits":[],"Item":""}],)"
     R"("Heroes":[{"Id":1,"Type":1,"Title":"Ира","Name":"GG","Color":"","Image":""}],)"
     R"("Backgrounds":[{"Id":1,"Image":"https://game.test/content/bg.png"}],"Items":[]})"},
    {"/api/getplayerdata/",
     R"({"data":{"lang":"ru","coins":20,"points":2,"dayInRow":1,"coinsAdded":5,"coinsFree":0,"pointsFree":0}})"},
    {"/api/buyoffer", R"({"message":"OK"})"},
};
// Taken from the table itself, so a new route joins both the choice by the first byte and the
// registration loop.
constexpr int kRouteCount = sizeof kRoutes / sizeof kRoutes[0];

// Only the remainder by 4 counts, so every byte value is usable: 6 gives 2, the body with status
// 500, and 4 gives 0, a plain answer. In the no-network case the body is dropped, so inputs
// differing only there behave alike.
fw::HttpResponse Arrival(uint8_t how, std::string body) {
  switch (how % 4) {
    case 1:
      return fw::test::Answer(std::move(body), 401);
    case 2:
      return fw::test::Answer(std::move(body), 500);
    case 3:
      return fw::test::NoNetwork();
    default:
      return fw::test::Answer(std::move(body));
  }
}

}  // namespace

// Each call builds its own fake server, services and runtime, then walks one fixed path: library,
// purchase, reader. Only the chosen answer varies. The folder and the encoded picture are static
// and shared by all calls in the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static fw::fuzz::ProcessFolder folder("answers");
  // Both selector bytes must be present. Exactly two bytes is still a valid input and means an
  // empty body.
  if (size < 2) return 0;
  // With six routes, a first byte of 8 gives 2, the session answer.
  const int chosen = data[0] % kRouteCount;
  // Built with an explicit length, so zero bytes inside the input stay in the body.
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

  // Files and outbox memory outlast a call, so both are cleared before anything is built.
  // Otherwise a result could depend on earlier inputs and not replay from its own bytes.
  folder.Empty();
  fw::LogCapture quiet;
  fw::Outbox::ResetMemory();
  fw::test::ScriptedHttpFake http;
  for (int i = 0; i < kRouteCount; ++i)
    http.On(kRoutes[i].path, i == chosen ? Arrival(data[1], body) : fw::test::Answer(kRoutes[i].good));
  // Kept outside the table, so saving succeeds whatever the input chose.
  http.On("/api/savedata/", fw::test::Answer(R"({"message":"OK"})"));
  // Encoded once per process, as the picture does not depend on the input.
  static const std::vector<uint8_t> png = fw::StandardImageCodec().EncodePng(*fw::Image::Make(2, 2));
  http.On("/content/", fw::test::Answer(std::string(png.begin(), png.end())));
  fw::Files files(folder.path());
  fw::PreferenceStore prefs(files.PathOf("prefs.json"));
  fw::test::TestDevice device;
  fw::Settings settings;
  settings.Set(fw::Settings::kServerUrl, "https://game.test");
  fw::StandardImageCodec codec;
  // The ad service and the store outlive the screens, whose components call them until the end.
  fw::LocalAdService ads;
  fw::LocalStore store("fuzz-store-key");
  {
    // The runtime holds plain pointers to the services declared above. The inner block destroys it
    // first, while they all still exist.
    fw::Runtime rt;
    rt.services.http = &http;
    rt.services.images = &codec;
    rt.services.prefs = &prefs;
    rt.services.files = &files;
    rt.services.device = &device;
    rt.services.settings = &settings;
    rt.services.ads = &ads;
    rt.services.store = &store;
    rt.AddPoller([&http] { http.Poll(); });
    fw::RegisterScreens(rt);

    rt.LoadScreen(fw::kLibraryScreenIndex);
    rt.RunSeconds(4);
    // The purchase is sent straight to the client, without the shop's buttons, so the purchase
    // answer is exercised even when a broken book list leaves the library bare.
    if (auto* client = rt.FindObjectOfType<fw::ParseJson>()) {
      fw::StoreProduct product;
      product.id = "heart_20";
      product.transactionID = "tr-1";
      product.hasReceipt = true;
      product.receipt = "receipt";
      client->SendPurchase(product, fw::PurchaseFailureReason::Unknown);
    }
    rt.RunSeconds(4);
    // Set by hand to the series in the well-formed answers, since no card is tapped here. The
    // reader is thus opened even if the book list was the answer replaced.
    if (auto* storage = fw::StorageData::Instance()) storage->SeriaId = "101";
    rt.LoadScreen(fw::kReaderScreenIndex);
    rt.RunSeconds(6);
    if (std::getenv("FW_FUZZ_VERBOSE"))
      for (const auto& sent : http.sent) std::fprintf(stderr, "%.2f %s\n", sent.time, sent.request.url.c_str());
  }
  // Cleared again once the screens are gone, so nothing they queued, even while closing, stays in
  // memory after the call.
  fw::Outbox::ResetMemory();
  return 0;
}
