#include "server/parse_json.h"

#include <algorithm>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/text_util.h"

namespace fw {

namespace {

using story_text::Contains;

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// Answers are read leniently; an absent body gives an empty record without a parse complaint.
template <class T>
T ReadAnswer(const std::string& body) {
  if (body.empty()) return T{};
  return FromJsonText<T>(body);
}

void ShowError(const std::string& message) {
  if (auto* loading = LoadingScreen::Instance()) loading->NoInternetConection(message);
}

HttpResponse Failed(const std::string& error) {
  HttpResponse r;
  r.networkError = true;
  r.error = error;
  return r;
}

Async<HttpResponse> Completed(HttpResponse r) {
  Async<HttpResponse> a;
  a.State()->Complete(std::move(r));
  return a;
}

}  // namespace

double ParseJson::RepeatPause(int attempt) {
  if (attempt < 0) attempt = 0;
  if (attempt >= 5) return 30;
  return std::min(30.0, static_cast<double>(1 << attempt));
}

ParseJson::ParseJson() { SetServerUrl(""); }

void ParseJson::Awake() {
  GetDeviceID();
  if (Runtime::HasCurrent())
    if (auto* settings = Runtime::Current().services.settings) SetServerUrl(settings->Get(Settings::kServerUrl));
  // Reports left by an earlier screen or run go out once this screen has a token.
  if (!outbox().Empty()) drain_ = StartRoutine(DrainRoutine(true));
}

void ParseJson::Start() {
  Runtime& rt = Runtime::Current();
  if (!bookSpawner) bookSpawner = rt.FindObjectOfType<BookCards>();
  if (!backgroundHelper) backgroundHelper = rt.FindObjectOfType<BackgroundPreloader>();
  if (!heroHelper) heroHelper = rt.FindObjectOfType<FigurePreloader>();
  if (!itemHelper) itemHelper = rt.FindObjectOfType<ItemPreloader>();
  if (!statHelper) statHelper = rt.FindObjectOfType<StatPreloader>();
  if (!mainMenu) mainMenu = rt.FindObjectOfType<PurchaseWindows>();
  if (!popupManager) popupManager = rt.FindObjectOfType<DailyRewardWindow>();
}

void ParseJson::OnDestroy() {
  if (StorageData* storage = StorageData::Instance(); storage && storage->parseJson == this)
    storage->parseJson = nullptr;
}

void ParseJson::SetServerUrl(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.empty() && base.rfind("https://", 0) != 0)
    LogError("-------Server address is not https, requests are refused: " + base);
  serverUrl_ = base;
  setPlayerDataG = base + "/api/setplayerdata/?g=";
  restorePlayerG = base + "/api/restoreplayer/?g=";
  setPlayerDataF = base + "/api/setplayerdata/?f=";
  restorePlayerF = base + "/api/restoreplayer/?f=";
  tokenURL = base + "/api/gettoken/";
  getPlayerDataURL = base + "/api/getplayerdata/";
  booksURL = base + "/api/getbooks/";
  seriaURL = base + "/api/getstory/";
  startSeriaURL = base + "/api/startserie/";
  resetSeriaURL = base + "/api/resetserie/";
  apiSaveStep = base + "/api/savedata/choice";
  apiPayoutfit = base + "/api/savedata/payoutfit";
  apiPurchase = base + "/api/buyoffer";
  apiAddPoints = base + "/api/addpoint/?count=";
  apiAddCoins = base + "/api/addcoins/?count=";
}

void ParseJson::GetDeviceID() {
  if (Runtime::HasCurrent())
    if (auto* device = Runtime::Current().services.device) deviceID = device->DeviceId();
}

std::string ParseJson::Token() {
  StorageData* storage = StorageData::Instance();
  return storage ? storage->token : std::string();
}

Outbox ParseJson::outbox() const { return Outbox(Runtime::HasCurrent() ? Runtime::Current().services.files : nullptr); }

// --- transport ------------------------------------------------------------------------------

Async<HttpResponse> ParseJson::Send(HttpRequest request) {
  // The server is only ever spoken to over HTTPS, whose certificate the service validates.
  if (request.url.rfind("https://", 0) != 0) return Completed(Failed("not an https address: " + request.url));
  Http* http = Runtime::HasCurrent() ? Runtime::Current().services.http : nullptr;
  if (!http) return Completed(Failed("no HTTP service"));
  return http->Send(std::move(request));
}

Async<HttpResponse> ParseJson::Get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return Send(std::move(r));
}

Async<HttpResponse> ParseJson::Post(const std::string& url, const std::string& data) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.form = {{"data", data}};
  return Send(std::move(r));
}

// --- token ----------------------------------------------------------------------------------

Routine ParseJson::TokenRequest() {
  ++_tokenRequest;
  Log("GetToken" + std::to_string(_tokenRequest));
  HttpResponse r = co_await Get(tokenURL + deviceID);
  NoteAnswer(r);
  if (r.httpError || r.networkError) {
    ShowError(std::string("Error TokenRequest\nisNetworkError:") + TrueFalse(r.networkError) + "\n Server: " + r.error);
    Log("-------Error TokenRequest : " + r.error);
    co_return;
  }
  std::string body = r.Text();
  token = ReadAnswer<TokenReader>(body);
  if (token.token.empty()) {
    Log("------No Json Data(tokenRequest)");
    ShowError("Error TokenRequest\nServer: " + body);
    co_return;
  }
  if (StorageData* storage = StorageData::Instance()) storage->SetToken(token.token);
}

// --- the reads --------------------------------------------------------------------------------

// A read: send, classify the answer, store it, follow up. A refused read (HTTP error or expired
// token) gets a token and is sent again after a pause, as a new routine with the same arguments.
Routine ParseJson::ReadWithRepeat(Read read, int attempt) {
  if (read.tokenFirst && Token().empty()) co_await StartRoutine(TokenRequest());
  if (read.beside) read.beside();
  HttpResponse r = co_await Get(read.address());
  NoteAnswer(r);
  if (r.httpError) {
    Log(read.httpError + r.error);
    if (read.refusalIsFinal && r.status >= 400 && r.status < 500 && r.status != 401 && r.status != 408 &&
        r.status != 429) {
      ShowError(read.httpError + "\nServer: " + std::to_string(r.status) + " " + r.Text());
      co_return;
    }
    co_await StartRoutine(TokenRequest());
    co_await WaitSeconds(RepeatPause(attempt));
    StartRoutine(ReadWithRepeat(std::move(read), attempt + 1));
    co_return;
  }
  if (r.networkError) {
    Log(read.network);
    co_return;
  }
  std::string body = r.Text();
  read.store(body);
  const bool logEmpty = body.empty() && !read.empty.empty();
  if (read.emptyFirst && logEmpty) Log(read.empty);
  if (Contains(body, "Unauthenticated.")) {
    co_await StartRoutine(TokenRequest());
    Log(read.expired + body);
    co_await WaitSeconds(RepeatPause(attempt));
    StartRoutine(ReadWithRepeat(std::move(read), attempt + 1));
    co_return;
  }
  if (!read.emptyFirst && logEmpty) Log(read.empty);
  read.followUp(body);
}

// --- catalogue and story ----------------------------------------------------------------------

void ParseJson::GetBook() { StartRoutine(BookRequest()); }

Routine ParseJson::BookRequest(int attempt) {
  Read read;
  read.tokenFirst = true;
  read.beside = [this] { StartRoutine(GetPlayerDataRequest()); };
  read.address = [this] { return booksURL + apiTokenString + Token(); };
  read.store = [this](const std::string& body) { booksData = ReadAnswer<BooksReader>(body); };
  read.httpError = "-------Error BookRequest: ";
  read.network = "-------Error BookRequest: Network";
  read.expired = "-------Error: BooksData: ";
  read.empty = "------No Json Data: BooksData)";
  read.followUp = [this](const std::string&) {
    if (bookSpawner) bookSpawner->CreateBook();
  };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::GetSeria(const std::string& seriaId) {
  StorageData* storage = StorageData::Instance();
  if (storage && storage->ResetCurrentSeria) {
    StartRoutine(ResetRequest(storage->bookId, storage->numberSeason, storage->numberSeria));
    storage->ResetCurrentSeria = false;
    storage->isReset = true;
  } else if (storage && storage->ResetBook) {
    StartRoutine(ResetRequest(storage->bookId, storage->numberSeason, 1));
    storage->ResetBook = false;
    storage->isReset = true;
  } else {
    StartRoutine(SeriaStartRequest(seriaId));
  }
}

Routine ParseJson::SeriaStartRequest(std::string seriaId, int attempt) {
  Read read;
  read.address = [this, seriaId] { return startSeriaURL + seriaId + apiTokenString + Token(); };
  read.store = [this](const std::string& body) { startSerie = ReadAnswer<StartSerie>(body); };
  read.httpError = "----------Error SeriaStartRequest: ";
  read.network = "----------Error SeriaStartRequest: Network";
  read.expired = "-------Error: SeriaStart: ";
  read.empty = "No Json Data: SeriaStart)";
  read.followUp = [this](const std::string&) { SessionFollowUp(); };
  return ReadWithRepeat(std::move(read), attempt);
}

Routine ParseJson::ResetRequest(int32_t bookId, int32_t numberSeason, int32_t numberSeria, int attempt) {
  Read read;
  read.address = [this, bookId, numberSeason, numberSeria] {
    return resetSeriaURL + std::to_string(bookId) + "/" + std::to_string(numberSeason) + "/" +
           std::to_string(numberSeria) + apiTokenString + Token();
  };
  read.store = [this](const std::string& body) { startSerie = ReadAnswer<StartSerie>(body); };
  read.httpError = "-------ErrorResetSeria------";
  read.network = "-------ResetSeria:  Network";
  read.expired = "-------Error: ResetSeria ";
  read.empty = "No Json Data(ResetSeria)";
  read.emptyFirst = true;
  read.refusalIsFinal = true;
  read.followUp = [this](const std::string&) { SessionFollowUp(); };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::SessionFollowUp() {
  if (StorageData* storage = StorageData::Instance()) storage->startSerie = startSerie;
  if (VariableManager* variables = VariableManager::Instance()) {
    variables->LoadLocalVariable(startSerie.Session.SessionVariables);
    variables->LoadSessionOutfits(startSerie.Session.SessionOutfits);
    variables->LoadPays(startSerie.Session.Pays);
  }
  StartRoutine(SeriaRequest(startSerie.Session.SerieId));
}

Routine ParseJson::SeriaRequest(std::string seriaId, int attempt) {
  Read read;
  read.address = [this, seriaId] { return seriaURL + seriaId + apiTokenString + Token(); };
  read.store = [this](const std::string& body) { seriaData = ReadAnswer<ListStory>(body); };
  read.httpError = "-------Error SeriaRequest ";
  read.network = "-------Error SeriaRequest: Network------";
  read.expired = "-------Error: SeriaRequest ";
  read.empty = "------No Json Data(SeriaRequest)";
  read.followUp = [this](const std::string&) { DocumentFollowUp(); };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::DocumentFollowUp() {
  if (VariableManager* variables = VariableManager::Instance()) {
    variables->CreateDefaultVariable(seriaData);
    variables->GetStatsAndRelationship(seriaData);
  }
  if (backgroundHelper) backgroundHelper->BackgroundDownloder();
  if (heroHelper) {
    heroHelper->HeroDownloder();
    heroHelper->OutfitDownloader();
  }
  if (itemHelper) itemHelper->ItemDownloader();
  if (statHelper) statHelper->StatDownloader();
}

// --- progress and currency ----------------------------------------------------------------

void ParseJson::SaveSteps(int32_t step, int32_t stepType, int32_t cost) {
  VariableManager* variables = VariableManager::Instance();
  if (!variables) return;
  // A paid step is reported even without a changed variable: the server charges it and records
  // it as paid only from a report, so without one the answer stays unpaid and is charged again
  // on a replay. The end of a series likewise: only its report moves the player on to the next.
  if (variables->ChangeVariable.empty() && cost <= 0 && stepType != kStepEnd) return;
  std::vector<SessionVariables> changed;
  changed.reserve(variables->ChangeVariable.size());
  for (const auto& v : variables->ChangeVariable) changed.push_back(*v);
  variables->ClearChangeVariable();
  SaveStepsPost(step, stepType, cost, std::move(changed));
}

void ParseJson::SaveStepsPost(int32_t step, int32_t stepType, int32_t cost,
                              std::vector<SessionVariables> sessionVariables) {
  SaveState state;
  StorageData* storage = StorageData::Instance();
  state.SessionId = storage ? storage->startSerie.Session.SessionId : 0;
  state.Step = step;
  state.cost = cost;
  VariableManager* variables = VariableManager::Instance();
  state.coins = variables ? variables->coins : 0;
  OutboxEntry entry;
  if (stepType == kStepDressing) {
    // Only the heroine's variables go with a dressing step; the rest wait for the next report.
    for (auto& v : sessionVariables) (Contains(v.Set, "GG") ? state.Variables : entry.heldBack).push_back(std::move(v));
  } else {
    state.Variables = std::move(sessionVariables);
  }
  entry.kind = OutboxEntry::kStep;
  entry.data = ToJsonText(state);
  entry.step = step;
  entry.sessionId = state.SessionId;
  EnqueueReport(std::move(entry));
}

void ParseJson::PayOutfit(int32_t stepId, const OutfitPurchase& outfitPrefab) { PayOutfitPost(stepId, outfitPrefab); }

void ParseJson::PayOutfitPost(int32_t stepId, const OutfitPurchase& outfitPrefab) {
  ::fw::PayOutfit record;
  StorageData* storage = StorageData::Instance();
  record.SessionId = storage ? storage->startSerie.Session.SessionId : 0;
  record.Step = stepId;
  VariableManager* variables = VariableManager::Instance();
  record.coins = variables ? variables->coins : 0;
  record.cost = outfitPrefab.cost;
  record.VarId = outfitPrefab.VarId;
  record.Value = VariableManager::ToInt(outfitPrefab.Value);
  OutboxEntry entry;
  entry.kind = OutboxEntry::kOutfit;
  entry.data = ToJsonText(record);
  entry.step = stepId;
  entry.sessionId = record.SessionId;
  EnqueueReport(std::move(entry));
}

void ParseJson::AddPoints(int32_t count) { AddPointsRequest(count); }

void ParseJson::AddPointsRequest(int32_t count) {
  OutboxEntry entry;
  entry.kind = OutboxEntry::kPoints;
  entry.count = count;
  EnqueueReport(std::move(entry));
}

void ParseJson::AddCoins(int32_t count) { AddCoinsRequest(count); }

void ParseJson::AddCoinsRequest(int32_t count) {
  OutboxEntry entry;
  entry.kind = OutboxEntry::kCoins;
  entry.count = count;
  EnqueueReport(std::move(entry));
}

void ParseJson::EnqueueReport(OutboxEntry entry) {
  outbox().Push(std::move(entry));
  DrainOutbox();
}

void ParseJson::DrainOutbox() {
  if (!drain_.Running()) drain_ = StartRoutine(DrainRoutine(false));
}

std::optional<OutboxEntry> ParseJson::NextToSend() const {
  for (auto& entry : outbox().Entries())
    if (!repeating_.count(entry.id)) return entry;
  return std::nullopt;
}

Async<HttpResponse> ParseJson::SendEntry(const OutboxEntry& entry) {
  if (entry.kind == OutboxEntry::kStep) return Post(apiSaveStep + apiTokenString + Token(), entry.data);
  if (entry.kind == OutboxEntry::kOutfit) {
    Log("Send Outfit");
    return Post(apiPayoutfit + apiTokenString + Token(), entry.data);
  }
  if (entry.kind == OutboxEntry::kPoints)
    return Get(apiAddPoints + std::to_string(entry.count) + apiTokenPoint + Token());
  return Get(apiAddCoins + std::to_string(entry.count) + apiTokenPoint + Token());
}

ParseJson::ReportMessages ParseJson::MessagesOf(const OutboxEntry& entry) {
  if (entry.kind == OutboxEntry::kStep)
    return {"----------Error SaveStep", "------------Error SaveStep: Network",
            "-------Error: Step" + std::to_string(entry.step), ""};
  if (entry.kind == OutboxEntry::kOutfit)
    return {"-----ErrorPayoutOutfit: ", "Error payOutfit:  Network", "", "payOutfit:"};
  if (entry.kind == OutboxEntry::kPoints)
    return {"-------Error Points Add: ", "-------Error Network-----",
            "-------Error: Points Add: ", entry.count > 0 ? "Add Point" : "Minus Point"};
  return {"-------Error AddCoins: ", "-------Error AddCoins: NetWork", "", "Add Coins"};
}

bool ParseJson::KnownKind(const OutboxEntry& entry) {
  return entry.kind == OutboxEntry::kStep || entry.kind == OutboxEntry::kOutfit || entry.kind == OutboxEntry::kPoints ||
         entry.kind == OutboxEntry::kCoins;
}

// Sends the outbox oldest first, one report at a time. A network failure stops the line (the
// network is down for all of them) until a pause has passed or the server answered something
// else. A refused report is repeated by a routine of its own, as any refused request is, so a
// report the server keeps refusing cannot hold back the ones behind it.
Routine ParseJson::DrainRoutine(bool waitForToken) {
  if (waitForToken) co_await WaitUntil([] { return !Token().empty(); });
  int failures = 0;  // network failures in a row
  while (auto next = NextToSend()) {
    const OutboxEntry entry = *next;
    if (!KnownKind(entry)) {
      LogWarning("-------Outbox: unknown report dropped: " + entry.kind);
      outbox().Remove(entry.id);
      continue;
    }
    HttpResponse r = co_await SendEntry(entry);
    NoteAnswer(r);
    if (r.httpError || (!r.networkError && Contains(r.Text(), "Unauthenticated."))) {
      repeating_.insert(entry.id);
      StartRoutine(RepeatRefused(entry, std::move(r)));
      // A renewed token usually settles it: the ones behind wait for that first repeat, so they
      // do not overtake it; a report refused again goes on repeating on its own.
      co_await WaitUntil([this, id = entry.id] { return !firstRepeat_.count(id); });
      continue;
    }
    if (r.networkError) {
      Log(MessagesOf(entry).network);
      uint64_t answersBefore = answers_;
      double until = Runtime::Current().Time() + RepeatPause(failures++);
      co_await WaitUntil(
          [this, answersBefore, until] { return answers_ != answersBefore || Runtime::Current().Time() >= until; });
      continue;
    }
    failures = 0;
    Answered(entry, r.Text());
  }
}

Routine ParseJson::RepeatRefused(OutboxEntry entry, HttpResponse r) {
  const ReportMessages m = MessagesOf(entry);
  firstRepeat_.insert(entry.id);
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1) firstRepeat_.erase(entry.id);
    if (r.httpError) {
      Log(m.httpError + r.error);
      co_await StartRoutine(TokenRequest());
    } else {
      co_await StartRoutine(TokenRequest());
      Log(m.expired + r.Text());
    }
    co_await WaitSeconds(RepeatPause(attempt));
    r = co_await SendEntry(entry);
    NoteAnswer(r);
    if (r.networkError) {
      // Back in line, where it stands in the outbox.
      Log(m.network);
      repeating_.erase(entry.id);
      firstRepeat_.erase(entry.id);
      DrainOutbox();
      co_return;
    }
    if (r.httpError || Contains(r.Text(), "Unauthenticated.")) continue;
    repeating_.erase(entry.id);
    firstRepeat_.erase(entry.id);
    Answered(entry, r.Text());
    DrainOutbox();
    co_return;
  }
}

void ParseJson::Answered(const OutboxEntry& entry, const std::string& body) {
  outbox().Remove(entry.id);
  const ReportMessages m = MessagesOf(entry);
  if (entry.kind == OutboxEntry::kStep) {
    ReturnHeldBack(entry);
  } else if (entry.kind == OutboxEntry::kOutfit) {
    Log(m.success + body);
  } else {
    StartRoutine(GetPlayerDataRequest());
    Log(m.success);
  }
}

void ParseJson::ReturnHeldBack(const OutboxEntry& entry) {
  if (entry.heldBack.empty()) return;
  VariableManager* variables = VariableManager::Instance();
  StorageData* storage = StorageData::Instance();
  if (variables && storage && storage->startSerie.Session.SessionId == entry.sessionId) {
    for (const auto& v : entry.heldBack) variables->AddChangeVariable(v.Name, v.Value, v.VarId);
    return;
  }
  // The session they belong to is no longer being read (a later screen or run): they go to the
  // server as a report of their own rather than being lost.
  SaveState original = ReadAnswer<SaveState>(entry.data);
  SaveState rest;
  rest.SessionId = entry.sessionId;
  rest.Step = entry.step;
  rest.coins = original.coins;
  rest.Variables = entry.heldBack;
  OutboxEntry follow;
  follow.kind = OutboxEntry::kStep;
  follow.data = ToJsonText(rest);
  follow.step = entry.step;
  follow.sessionId = entry.sessionId;
  outbox().InsertAfter(entry.id, std::move(follow));
}

void ParseJson::SendPurchase(const StoreProduct& product, PurchaseFailureReason failureReason) {
  StartRoutine(SendPurchasePost(product, failureReason));
}

Routine ParseJson::SendPurchasePost(StoreProduct product, PurchaseFailureReason failureReason, int attempt) {
  PurchaseItem item;
  item.id = product.id;
  item.trId = product.transactionID;
  item.isSuccess = 1;
  item.isoCurrencyCode = product.metadata.isoCurrencyCode;
  item.localizedDescription = product.metadata.localizedDescription;
  item.localizedPrice = product.metadata.localizedPrice;
  item.localizedTitle = product.metadata.localizedTitle;
  item.message = product.receipt;
  item.reason = ToString(failureReason);
  Log("Send Purchase " + product.id);
  Async<HttpResponse> pending = Post(apiPurchase + apiTokenString + Token(), ToJsonText(item));
  if (mainMenu) mainMenu->ToggleFailShopPopap(true, true, product.id);
  HttpResponse r = co_await pending;
  NoteAnswer(r);
  std::string body = r.Text();
  if (Contains(body, "Unauthenticated.")) {
    co_await StartRoutine(TokenRequest());
    Log("-------Error: SendPurchase: " + body);
    co_await WaitSeconds(RepeatPause(attempt));
    StartRoutine(SendPurchasePost(product, failureReason, attempt + 1));
    co_return;
  }
  if (Contains(body, "message") && Contains(body, "OK")) {
    if (mainMenu) {
      mainMenu->ToggleFailShopPopap(false, false, product.id);
      mainMenu->PrintShowWindow(0, 0, 0);
    }
    StartRoutine(GetPlayerDataRequest());
    Log("purchase:" + body);
    co_return;
  }
  if (purchaseTry > maxTry) {
    std::string text = std::string("[isNetworkError:") + TrueFalse(r.networkError) + "]  [Server:" + body + "||" +
                       r.error + "]  [PurchaseID:" + product.id + "]";
    if (mainMenu) mainMenu->ToggleFailShopPopap(true, false, text);
    purchaseTry = 0;
    co_return;
  }
  ++purchaseTry;
  if (mainMenu) mainMenu->ToggleFailShopPopap(true, true, product.id);
  co_await WaitSeconds(2);
  StartRoutine(SendPurchasePost(product, failureReason, attempt));
}

void ParseJson::GetPlayerData() { StartRoutine(GetPlayerDataRequest()); }

Routine ParseJson::GetPlayerDataRequest(int attempt) {
  Read read;
  read.address = [this] { return getPlayerDataURL + apiTokenString + Token(); };
  read.store = [this](const std::string& body) { getPlayerData = ReadAnswer<::fw::GetPlayerData>(body); };
  read.httpError = "-------Error GetPlayerDataRequest: ";
  read.network = "-------Error GetPlayerDataRequest: Network";
  read.expired = "-------Error GetPlayerDataRequest: ";
  read.followUp = [this](const std::string& body) { PlayerDataFollowUp(body); };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::PlayerDataFollowUp(const std::string& body) {
  Log(body);
  if (VariableManager* variables = VariableManager::Instance()) {
    variables->coinsFree = getPlayerData.data.coinsFree != 0;
    variables->pointsFree = getPlayerData.data.pointsFree != 0;
    if (!variables->parseJson) variables->parseJson = this;
    variables->DataUpload();
  }
  if (getPlayerData.data.coinsAdded > 0 && Runtime::Current().CurrentScreenIndex() == kLibraryScreenIndex)
    if (popupManager) popupManager->ShowDailyRewards(getPlayerData);
}

// --- account linking ----------------------------------------------------------------------

void ParseJson::LoginWithSocial(const std::string& type, const std::string& id) {
  socialType = type;
  socialId = id;
  if (type == "FB")
    link = setPlayerDataF;
  else if (type == "Google")
    link = setPlayerDataG;
  StartRoutine(SocialRequest(false));
}

void ParseJson::RestoreWithSocial(const std::string& type, const std::string& id) {
  socialType = type;
  socialId = id;
  if (type == "FB")
    link = restorePlayerF;
  else if (type == "Google")
    link = restorePlayerG;
  StartRoutine(SocialRequest(true));
}

Routine ParseJson::SocialRequest(bool restore) {
  const std::string name = restore ? "RestoreWithSocial" : "LoginWithSocial";
  HttpResponse r = co_await Get(link + socialId + apiTokenPoint + token.token);
  NoteAnswer(r);
  if (r.httpError || r.networkError) {
    ShowError("Error " + name + "\nisNetworkError:" + TrueFalse(r.networkError) + "\n Server: " + r.error);
    Log("-------Error " + name + " : " + r.error);
    co_return;
  }
  std::string body = r.Text();
  Log("-------Success " + name + " : " + body);
  if (!restore && body.empty()) Log("------No Json Data(LoginWithSocial)");
}

}  // namespace fw
