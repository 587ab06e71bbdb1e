#include "server/parse_json.h"

#include <algorithm>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/store_service.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/text_util.h"
#include "wire/products.h"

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
  if (!videoReward) videoReward = rt.FindObjectOfType<VideoRewardWindow>();
}

void ParseJson::OnDestroy() {
  ReleaseHeldBack();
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
  // Opening a series has one limit for all of it: waiting for the line, the repeats, the pauses.
  const bool limited = read.repeatNetwork && Runtime::HasCurrent();
  if (limited && read.firstTry < 0) read.firstTry = Runtime::Current().Time();
  auto left = [&read] { return kOpenGiveUpSeconds - (Runtime::Current().Time() - read.firstTry); };
  if (read.waitFor && !read.waitFor()) {
    if (limited)
      co_await WaitUntil([&read, left] { return read.waitFor() || left() <= 0; });
    else
      co_await WaitUntil([&read] { return read.waitFor(); });
    if (!read.waitFor()) {
      Log(read.network + " reports still wait");
      ShowError(read.network + "\nreports still wait to be sent");
      co_return;
    }
  }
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
    if (!limited) {
      co_await StartRoutine(TokenRequest());
      co_await WaitSeconds(RepeatPause(attempt));
      StartRoutine(ReadWithRepeat(std::move(read), attempt + 1));
      co_return;
    }
    // Only a refused token is cured by a new one; other refusals wait out the same limit as a
    // network failure.
    if (r.status == 401) co_await StartRoutine(TokenRequest());
    if (left() <= 0) {
      ShowError(read.httpError + "\nServer: " + std::to_string(r.status) + " " + r.Text());
      co_return;
    }
    co_await WaitSeconds(std::min(RepeatPause(attempt), left()));
    StartRoutine(ReadWithRepeat(std::move(read), attempt + 1));
    co_return;
  }
  if (r.networkError) {
    Log(read.network);
    if (!limited) co_return;
    if (left() <= 0) {
      ShowError(read.network + "\n" + r.error);
      co_return;
    }
    co_await WaitSeconds(std::min(RepeatPause(attempt), left()));
    StartRoutine(ReadWithRepeat(std::move(read), attempt + 1));
    co_return;
  }
  std::string body = r.Text();
  read.store(body);
  const bool logEmpty = body.empty() && !read.empty.empty();
  if (read.emptyFirst && logEmpty) Log(read.empty);
  if (Contains(body, "Unauthenticated.")) {
    co_await StartRoutine(TokenRequest());
    Log(read.expired + body);
    if (limited && left() <= 0) {
      ShowError(read.expired + body);
      co_return;
    }
    co_await WaitSeconds(limited ? std::min(RepeatPause(attempt), left()) : RepeatPause(attempt));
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

bool ParseJson::ProgressWaits() const {
  for (const auto& e : outbox().Entries())
    if (e.kind == OutboxEntry::kStep || e.kind == OutboxEntry::kOutfit) return true;
  return false;
}

void ParseJson::GetSeria(const std::string& seriaId) {
  openSince_ = Runtime::HasCurrent() ? Runtime::Current().Time() : -1;
  if (ProgressWaits()) DrainOutbox();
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
  read.repeatNetwork = true;
  read.firstTry = openSince_;
  read.waitFor = [this] { return !ProgressWaits(); };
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
  read.repeatNetwork = true;
  read.firstTry = openSince_;
  read.waitFor = [this] { return !ProgressWaits(); };
  read.followUp = [this](const std::string&) { SessionFollowUp(); };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::SessionFollowUp() {
  // An installation that lost its journal numbers its reports above what the server applied.
  if (startSerie.Session.LastSeq > 0) outbox().RaiseNextId(static_cast<uint64_t>(startSerie.Session.LastSeq) + 1);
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
  read.store = [this](const std::string& body) {
    if (!readDocument || !readDocument(body, seriaData)) seriaData = ReadAnswer<ListStory>(body);
    seriaData.stepLookup.Rebuild(seriaData.Steps);
  };
  read.httpError = "-------Error SeriaRequest ";
  read.network = "-------Error SeriaRequest: Network------";
  read.expired = "-------Error: SeriaRequest ";
  read.empty = "------No Json Data(SeriaRequest)";
  read.repeatNetwork = true;
  read.firstTry = openSince_;
  read.followUp = [this](const std::string&) { DocumentFollowUp(); };
  return ReadWithRepeat(std::move(read), attempt);
}

void ParseJson::DocumentFollowUp() {
  openSince_ = -1;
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
  if (auto* loading = LoadingScreen::Instance()) loading->PicturesFiled();
}

// --- progress and currency ----------------------------------------------------------------

void ParseJson::SaveSteps(int32_t step, int32_t stepType, int32_t cost) {
  VariableManager* variables = VariableManager::Instance();
  if (!variables) return;
  // A paid step is reported even without a changed variable: the server charges it and records
  // it as paid only from a report, so without one the answer stays unpaid and is charged again
  // on a replay. The end of a series likewise: only its report moves the player on to the next.
  if (variables->ChangeVariable.empty() && heldForNext_.empty() && cost <= 0 && stepType != kStepEnd) return;
  std::vector<SessionVariables> changed;
  changed.reserve(variables->ChangeVariable.size() + heldForNext_.size());
  for (const auto& v : variables->ChangeVariable) changed.push_back(*v);
  variables->ClearChangeVariable();
  // Held back by a dressing report: one the player changed since goes with its current value
  // above; the others after the step's own.
  StorageData* storage = StorageData::Instance();
  if (storage && storage->startSerie.Session.SessionId == heldSession_)
    for (auto& held : heldForNext_) {
      bool newer = false;
      for (const auto& v : changed) newer = newer || (v.VarId == held.VarId && v.Name == held.Name);
      if (!newer) changed.push_back(std::move(held));
    }
  ReleaseHeldBack();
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
    // Only the heroine's variables go with a dressing step; the rest go with the next report,
    // so they reach the server in the order they were made whenever the answers come.
    for (auto& v : sessionVariables) (Contains(v.Set, "GG") ? state.Variables : entry.heldBack).push_back(std::move(v));
  } else {
    state.Variables = std::move(sessionVariables);
  }
  entry.kind = OutboxEntry::kStep;
  entry.data = ToJsonText(state);
  entry.step = step;
  entry.sessionId = state.SessionId;
  std::vector<SessionVariables> held = entry.heldBack;
  const uint64_t id = outbox().Push(std::move(entry));
  HoldForNextReport(id, state.SessionId, std::move(held));
  TellNoSpace();
  DrainOutbox();
}

std::set<uint64_t>& ParseJson::HeldInMemory() {
  static std::set<uint64_t> held;
  return held;
}

void ParseJson::HoldForNextReport(uint64_t entryId, int32_t sessionId, std::vector<SessionVariables> heldBack) {
  ReleaseHeldBack();
  if (heldBack.empty()) return;
  heldForNext_ = std::move(heldBack);
  heldSession_ = sessionId;
  heldEntry_ = entryId;
  HeldInMemory().insert(entryId);
}

void ParseJson::ReleaseHeldBack() {
  if (heldEntry_ != 0) HeldInMemory().erase(heldEntry_);
  heldForNext_.clear();
  heldSession_ = 0;
  heldEntry_ = 0;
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
  TellNoSpace();
  DrainOutbox();
}

void ParseJson::TellNoSpace() {
  if (!outbox().TakeNoSpaceNotice()) return;
  LogError("-------Outbox: no space left for the journal");
  if (Runtime::HasCurrent())
    if (auto* device = Runtime::Current().services.device) device->ShowToast(kNoSpaceToast);
}

void ParseJson::DrainOutbox() {
  if (!drain_.Running()) drain_ = StartRoutine(DrainRoutine(false));
}

std::optional<OutboxEntry> ParseJson::NextToSend() const { return outbox().Front(); }

Async<HttpResponse> ParseJson::SendEntry(const OutboxEntry& entry) {
  // The report's number follows the token: the server applies each once, and none older than the
  // last it applied, so a repeat after a lost answer changes nothing.
  const std::string seq = "&seq=" + std::to_string(entry.id);
  if (entry.kind == OutboxEntry::kStep) {
    if (!CarriesHeldBack(entry)) return Post(apiSaveStep + apiTokenString + Token() + seq, entry.data);
    SaveState state = ReadAnswer<SaveState>(entry.data);
    for (const auto& v : entry.heldBack) state.Variables.push_back(v);
    return Post(apiSaveStep + apiTokenString + Token() + seq, ToJsonText(state));
  }
  if (entry.kind == OutboxEntry::kOutfit) {
    Log("Send Outfit");
    return Post(apiPayoutfit + apiTokenString + Token() + seq, entry.data);
  }
  if (entry.kind == OutboxEntry::kPurchase) return Post(apiPurchase + apiTokenString + Token() + seq, entry.data);
  if (entry.kind == OutboxEntry::kPoints)
    return Get(apiAddPoints + std::to_string(entry.count) + apiTokenPoint + Token() + seq);
  return Get(apiAddCoins + std::to_string(entry.count) + apiTokenPoint + Token() + seq);
}

// The values a dressing report held back go with the next report of its session. When none
// follows it in the line and its session is no longer being read (the player left, or this is a
// later run), no report will carry them: they go with the dressing report itself, at its place.
bool ParseJson::CarriesHeldBack(const OutboxEntry& entry) const {
  if (entry.heldBack.empty()) return false;
  bool later = false;
  for (const auto& e : outbox().Entries())
    later = later || (e.id > entry.id && e.kind == OutboxEntry::kStep && e.sessionId == entry.sessionId);
  return !later && !HeldInMemory().count(entry.id);
}

ParseJson::ReportMessages ParseJson::MessagesOf(const OutboxEntry& entry) {
  if (entry.kind == OutboxEntry::kStep)
    return {"----------Error SaveStep", "------------Error SaveStep: Network",
            "-------Error: Step" + std::to_string(entry.step), ""};
  if (entry.kind == OutboxEntry::kOutfit)
    return {"-----ErrorPayoutOutfit: ", "Error payOutfit:  Network", "", "payOutfit:"};
  if (entry.kind == OutboxEntry::kPurchase)
    return {"-------Error: SendPurchase: ", "-------Error: SendPurchase: Network",
            "-------Error: SendPurchase: ", "purchase:"};
  if (entry.kind == OutboxEntry::kPoints)
    return {"-------Error Points Add: ", "-------Error Network-----",
            "-------Error: Points Add: ", entry.count > 0 ? "Add Point" : "Minus Point"};
  return {"-------Error AddCoins: ", "-------Error AddCoins: NetWork", "", "Add Coins"};
}

bool ParseJson::KnownKind(const OutboxEntry& entry) {
  return entry.kind == OutboxEntry::kStep || entry.kind == OutboxEntry::kOutfit ||
         entry.kind == OutboxEntry::kPurchase || entry.kind == OutboxEntry::kPoints ||
         entry.kind == OutboxEntry::kCoins;
}

bool ParseJson::RefusedForGood(const HttpResponse& r) {
  return r.httpError && r.status >= 400 && r.status < 500 && r.status != 401 && r.status != 408 && r.status != 429;
}

// Sends the outbox strictly oldest first, one report at a time: none goes out while an older one
// waits, so the server sees them in the order they were made. The front report is repeated after
// a pause until the server takes it or refuses it for good; a token is asked for only when the
// answer says the token is bad.
Routine ParseJson::DrainRoutine(bool waitForToken) {
  if (waitForToken) co_await WaitUntil([] { return !Token().empty(); });
  int attempt = 0;  // repeats of the front report
  while (auto next = NextToSend()) {
    const OutboxEntry entry = *next;
    // Sent only once it is on disk. With a manual clock (tests, the tool) no time passes while the
    // disk works, so the wait is in place and runs repeat exactly; a real frame never waits.
    if (!outbox().Written(entry.id)) {
      if (Runtime::Current().clockMode() == ClockMode::Manual)
        outbox().WaitWritten(entry.id);
      else
        co_await WaitUntil([this, id = entry.id] { return outbox().Written(id); });
    }
    TellNoSpace();
    if (!KnownKind(entry)) {
      LogWarning("-------Outbox: unknown report dropped: " + entry.kind);
      outbox().Remove(entry.id);
      continue;
    }
    const ReportMessages m = MessagesOf(entry);
    HttpResponse r = co_await SendEntry(entry);
    NoteAnswer(r);
    const bool purchase = entry.kind == OutboxEntry::kPurchase;
    if (r.networkError || (purchase && !r.httpError && !Contains(r.Text(), "Unauthenticated.") &&
                           !(Contains(r.Text(), "message") && Contains(r.Text(), "OK")))) {
      // The network is down for all of them: the line waits for a pause or for any answer.
      Log(m.network);
      if (purchase) PurchaseNotYet(entry, r, false);
      uint64_t answersBefore = answers_;
      co_await WaitUntilOrSeconds([this, answersBefore] { return answers_ != answersBefore; }, RepeatPause(attempt++));
      continue;
    }
    if (RefusedForGood(r)) {
      Log(m.httpError + r.error);
      RefusedReport(entry, r);
      if (purchase) PurchaseRefused(entry);
      attempt = 0;
      continue;
    }
    const std::string body = r.Text();
    const bool expired = !r.httpError && Contains(body, "Unauthenticated.");
    if (r.httpError || expired) {
      if (r.httpError) Log(m.httpError + r.error);
      if (purchase && r.httpError) PurchaseNotYet(entry, r, false);
      if (expired || r.status == 401) co_await StartRoutine(TokenRequest());
      if (expired) Log(m.expired + body);
      co_await WaitSeconds(RepeatPause(attempt++));
      continue;
    }
    attempt = 0;
    if (purchase) purchaseTry = 0;
    Answered(entry, body);
  }
}

// A report the server will never take (the player could not pay, or it names what the server does
// not know) leaves the line, so the ones behind it go on; it is kept with the answer for the log
// mail. The balance is read again, since the reader counted on the report being taken.
void ParseJson::RefusedReport(const OutboxEntry& entry, const HttpResponse& r) {
  Outbox box = outbox();
  box.KeepRefused(entry, r.status, r.Text());
  box.Remove(entry.id);
  StartRoutine(GetPlayerDataRequest());
  if (entry.kind == OutboxEntry::kPurchase) return;  // the purchase popup says it (PurchaseRefused)
  if (Runtime::HasCurrent())
    if (auto* device = Runtime::Current().services.device) device->ShowToast(kRefusedToast);
}

void ParseJson::Answered(const OutboxEntry& entry, const std::string& body) {
  outbox().Remove(entry.id);
  const ReportMessages m = MessagesOf(entry);
  if (entry.kind == OutboxEntry::kStep) {
    if (Contains(body, "not applied"))
      LogWarning("-------Outbox: report " + std::to_string(entry.id) + " of step " + std::to_string(entry.step) +
                 " not applied by the server (a repeat, or a number below the last it applied): " + body);
  } else if (entry.kind == OutboxEntry::kOutfit) {
    Log(m.success + body);
  } else if (entry.kind == OutboxEntry::kPurchase) {
    PurchaseAnswered(entry, body);
  } else {
    if (entry.kind == OutboxEntry::kCoins) {
      coinsAnswer = ReadAnswer<CoinsAnswer>(body);
      if (videoReward) videoReward->VideoRewardAnswered(coinsAnswer);
    } else {
      pointsAnswer = ReadAnswer<PointsAnswer>(body);
    }
    StartRoutine(GetPlayerDataRequest());
    Log(m.success);
  }
}

// What the purchase popup says of a purchase the store did not complete.
std::string ParseJson::FailureText(PurchaseFailureReason reason) {
  switch (reason) {
    case PurchaseFailureReason::UserCancelled:
      return "Покупка отменена";
    case PurchaseFailureReason::PaymentDeclined:
      return "Оплата отклонена";
    default:
      return std::string("Покупка не удалась: ") + ToString(reason);
  }
}

void ParseJson::SendPurchase(const StoreProduct& product, PurchaseFailureReason failureReason) {
  SendPurchasePost(product, failureReason);
}

// The purchase report is written to the outbox before anything else, so a purchase the store has
// taken money for survives a network failure and the end of the program; the store transaction
// is finished only once the server has credited it (Answered). A failed purchase is reported with
// its own transaction and no receipt, and shown as a failure at once.
void ParseJson::SendPurchasePost(const StoreProduct& product, PurchaseFailureReason failureReason) {
  const bool paid = failureReason == PurchaseFailureReason::Unknown;
  PurchaseItem item;
  item.id = product.id;
  item.trId = product.transactionID;
  item.isSuccess = 1;
  item.isoCurrencyCode = product.metadata.isoCurrencyCode;
  item.localizedDescription = product.metadata.localizedDescription;
  item.localizedPrice = product.metadata.localizedPrice;
  item.localizedTitle = product.metadata.localizedTitle;
  item.message = paid ? product.receipt : std::string();
  item.reason = ToString(failureReason);
  // The store offers an unfinished purchase again at each start: it is in the line already, or
  // the server refused it for good (the store is told again that it is finished).
  for (const auto& e : outbox().Entries())
    if (e.kind == OutboxEntry::kPurchase && !item.trId.empty() && ReadAnswer<PurchaseItem>(e.data).trId == item.trId)
      return;
  if (paid && RefusedBefore(item.trId)) {
    LogWarning("-------Outbox: a purchase the server refused is not sent again: " + item.trId);
    if (Runtime::HasCurrent())
      if (Store* store = Runtime::Current().services.store)
        if (StoreController* controller = store->Controller()) controller->ConfirmPendingPurchase(item.trId);
    return;
  }
  OutboxEntry entry;
  entry.kind = OutboxEntry::kPurchase;
  entry.data = ToJsonText(item);
  outbox().Push(std::move(entry));
  Log("Send Purchase " + product.id);
  if (mainMenu) {
    if (paid)
      mainMenu->ToggleFailShopPopap(true, true, product.id);
    else
      mainMenu->ToggleFailShopPopap(true, false, FailureText(failureReason) + "  [PurchaseID:" + product.id + "]");
  }
  DrainOutbox();
}

void ParseJson::PurchaseAnswered(const OutboxEntry& entry, const std::string& body) {
  const PurchaseItem item = ReadAnswer<PurchaseItem>(entry.data);
  Log("purchase:" + body);
  if (item.reason != ToString(PurchaseFailureReason::Unknown)) return;  // a failure, shown when it was made
  if (Runtime::HasCurrent())
    if (Store* store = Runtime::Current().services.store)
      if (StoreController* controller = store->Controller()) controller->ConfirmPendingPurchase(item.trId);
  // The thank-you window shows what the server credited (the catalogue's figures from a server
  // that does not say).
  const ProductInfo* product = FindProduct(item.id);
  PurchaseAnswer credited = ReadAnswer<PurchaseAnswer>(body);
  if (credited.coins == 0 && credited.points == 0 && product) {
    credited.coins = product->coins;
    credited.points = product->points;
  }
  if (mainMenu) {
    mainMenu->ToggleFailShopPopap(false, false, item.id);
    const int32_t type = product && product->windowType >= 0 ? product->windowType : (credited.coins > 0 ? 0 : 1);
    if (credited.coins > 0 || credited.points > 0) mainMenu->PrintShowWindow(credited.points, credited.coins, type);
  }
  StartRoutine(GetPlayerDataRequest());
}

// The server's final no to a paid purchase: the store's transaction is finished (as a platform
// store's is once the game has answered it), so it is not offered again at the next start, and the
// player reads it once, in words; the report with the server's answer stays in the refused file
// for support.
void ParseJson::PurchaseRefused(const OutboxEntry& entry) {
  purchaseTry = 0;
  const PurchaseItem item = ReadAnswer<PurchaseItem>(entry.data);
  if (item.reason != ToString(PurchaseFailureReason::Unknown)) return;  // a failure, shown when it was made
  if (Runtime::HasCurrent())
    if (Store* store = Runtime::Current().services.store)
      if (StoreController* controller = store->Controller()) controller->ConfirmPendingPurchase(item.trId);
  if (mainMenu)
    mainMenu->ToggleFailShopPopap(true, false, std::string(kPurchaseRefusedText) + "  [PurchaseID:" + item.id + "]");
}

bool ParseJson::RefusedBefore(const std::string& transactionId) const {
  if (transactionId.empty() || !Runtime::HasCurrent() || !Runtime::Current().services.files) return false;
  auto text = Runtime::Current().services.files->ReadText(Outbox::kRefusedFileName);
  if (!text) return false;
  for (std::size_t start = 0; start < text->size();) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    auto kept = FromJsonTextIfWellFormed<::fw::RefusedReport>(std::string_view(*text).substr(start, end - start));
    start = end + 1;
    if (kept && kept->report.kind == OutboxEntry::kPurchase &&
        ReadAnswer<PurchaseItem>(kept->report.data).trId == transactionId)
      return true;
  }
  return false;
}

void ParseJson::PurchaseNotYet(const OutboxEntry& entry, const HttpResponse& r, bool forGood) {
  // Shown as failed after maxTry repeats (or at once when refused for good); it stays in the line.
  if (!forGood && purchaseTry++ <= maxTry) return;
  purchaseTry = 0;
  const PurchaseItem item = ReadAnswer<PurchaseItem>(entry.data);
  std::string text = std::string("[isNetworkError:") + TrueFalse(r.networkError) + "]  [Server:" + r.Text() + "||" +
                     r.error + "]  [PurchaseID:" + item.id + "]";
  if (mainMenu) mainMenu->ToggleFailShopPopap(true, false, text);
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

ServerAnswers::Waiting ParseJson::WaitingBalance() const {
  Waiting w;
  VariableManager* variables = VariableManager::Instance();
  const bool coinsFree = variables && variables->coinsFree;
  for (const auto& e : outbox().Entries()) {
    if (e.kind == OutboxEntry::kStep) {
      if (!coinsFree) w.coins -= std::max(0, ReadAnswer<SaveState>(e.data).cost);
    } else if (e.kind == OutboxEntry::kOutfit) {
      if (!coinsFree) w.coins -= std::max(0, ReadAnswer<::fw::PayOutfit>(e.data).cost);
    } else if (e.kind == OutboxEntry::kCoins) {
      w.coins += e.count;
    } else if (e.kind == OutboxEntry::kPoints) {
      w.points += e.count;
    } else if (e.kind == OutboxEntry::kPurchase) {
      const PurchaseItem item = ReadAnswer<PurchaseItem>(e.data);
      if (item.reason != ToString(PurchaseFailureReason::Unknown)) continue;
      if (const ProductInfo* product = FindProduct(item.id)) {
        w.purchaseCoins += product->coins;
        w.purchasePoints += product->points;
      }
    }
  }
  w.coins += w.purchaseCoins;
  w.points += w.purchasePoints;
  return w;
}

void ParseJson::PlayerDataFollowUp(const std::string& body) {
  Log(body);
  ++playerDataAnswers;
  waiting = WaitingBalance();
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
