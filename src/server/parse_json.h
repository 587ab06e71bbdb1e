#pragma once
// The game server client of a screen. Every exchange with the game server goes through it: the
// device token, the balance, the book catalogue, the series session and document, step reports,
// outfit and currency changes, store purchases and account linking.
//
// Each endpoint is a public operation that starts a request routine owned by this component and
// returns at once; the routine stores what it received in a field and calls its follow-up.
// Failures never reach the caller: they are logged, and only the token request and account
// linking open the loading screen's error panel.
//
// Addresses are the server base address (setting "serverUrl", an https address) followed by a
// fixed path, then the values, then the token parameter and the token, concatenated unescaped.
//
// Two departures from the plain pattern:
// - a refused request (HTTP error or an expired token) is repeated after a pause that starts at
//   one second and doubles up to thirty, so a failing server is not flooded;
// - step, outfit and currency reports pass through the outbox (server/outbox.h): they are kept in
//   the app data folder until the server answered, and sent strictly one at a time, oldest first,
//   each with its number ("&seq=" after the token); a report refused for good (a 4xx other than
//   401, 408, 429) is set aside with its answer and the line goes on.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/http.h"
#include "platform/routine.h"
#include "platform/store_product.h"
#include "server/followups.h"
#include "server/outbox.h"
#include "server/outfit_purchase.h"
#include "story/story_ports.h"
#include "wire/list_story.h"
#include "wire/records.h"

namespace fw {

class SocialLogin;

class ParseJson : public Component, public StoryServer {
 public:
  // --- fields, in declaration order ---
  std::string setPlayerDataG;  // base + "/api/setplayerdata/?g="
  std::string restorePlayerG;  // base + "/api/restoreplayer/?g="
  std::string setPlayerDataF;  // base + "/api/setplayerdata/?f="
  std::string restorePlayerF;  // base + "/api/restoreplayer/?f="
  std::string tokenURL;        // base + "/api/gettoken/"
  std::string getPlayerDataURL;
  std::string booksURL;
  std::string seriaURL;
  std::string startSeriaURL;
  std::string resetSeriaURL;
  std::string apiSaveStep;
  std::string apiPayoutfit;
  std::string apiPurchase;
  std::string apiAddPoints;  // ends in "?count="
  std::string apiAddCoins;   // ends in "?count="
  static constexpr const char* apiTokenPoint = "&api_token=";
  static constexpr const char* apiTokenString = "?api_token=";
  std::string deviceID;
  std::string api_token, fbToken, googleToken;  // not used
  // getPlayerData, seriaData, startSerie: the answers, declared by ServerAnswers
  TokenReader token;  // the last token answer of this client
  BooksReader booksData;
  // The screen's parts that the follow-ups call (server/followups.h): found when the screen
  // starts unless set before; a part the screen lacks stays null and is skipped.
  BookCards* bookSpawner = nullptr;
  BackgroundPreloader* backgroundHelper = nullptr;
  FigurePreloader* heroHelper = nullptr;
  ItemPreloader* itemHelper = nullptr;
  StatPreloader* statHelper = nullptr;
  // A driver that already holds the series document read from the very text it serves fills
  // `out` and returns true, sparing a second read; false (or unset) reads the answer's body.
  std::function<bool(const std::string& body, ListStory& out)> readDocument;
  int32_t _tokenRequest = 0;
  int32_t purchaseTry = 0;
  int32_t maxTry = 3;
  SocialLogin* socialLogin = nullptr;  // not used
  std::string socialType, socialId, link;
  PurchaseWindows* mainMenu = nullptr;        // the purchase popup and thank-you window
  DailyRewardWindow* popupManager = nullptr;  // the daily reward popup
  VideoRewardWindow* videoReward = nullptr;   // the reward popup after a video
  // The last answers to the reward credits, and how many player-data answers have arrived (the
  // reward timers follow the periods the server answers there).
  CoinsAnswer coinsAnswer;
  PointsAnswer pointsAnswer;
  uint64_t playerDataAnswers = 0;

  ParseJson();

  // --- lifecycle ---
  void Awake() override;  // takes the device id and the server address; sends reports left unsent
  void Start() override;  // finds the screen's parts that the follow-ups call
  void OnDestroy() override;

  // Sets the twelve addresses from a base address (no trailing slash); done at creation from the
  // "serverUrl" setting, and by tools that name a server.
  void SetServerUrl(std::string base);
  const std::string& ServerUrl() const { return serverUrl_; }

  // --- token ---
  void GetDeviceID();
  Routine TokenRequest();

  // --- catalogue and story ---
  void GetBook();
  void GetSeria(const std::string& seriaId) override;
  Routine BookRequest(int attempt = 0);
  Routine SeriaStartRequest(std::string seriaId, int attempt = 0);
  Routine ResetRequest(int32_t bookId, int32_t numberSeason, int32_t numberSeria, int attempt = 0);
  Routine SeriaRequest(std::string seriaId, int attempt = 0);

  // --- progress and currency ---
  void SaveSteps(int32_t step, int32_t stepType, int32_t cost) override;
  void SaveStepsPost(int32_t step, int32_t stepType, int32_t cost, std::vector<SessionVariables> sessionVariables);
  void PayOutfit(int32_t stepId, const OutfitPurchase& outfitPrefab);
  void PayOutfitPost(int32_t stepId, const OutfitPurchase& outfitPrefab);
  void AddPoints(int32_t count);
  void AddPointsRequest(int32_t count);
  void AddCoins(int32_t count);
  void AddCoinsRequest(int32_t count);
  void SendPurchase(const StoreProduct& product, PurchaseFailureReason failureReason);
  void SendPurchasePost(const StoreProduct& product, PurchaseFailureReason failureReason);
  void GetPlayerData() override;
  Routine GetPlayerDataRequest(int attempt = 0);

  // --- account linking ---
  void LoginWithSocial(const std::string& type, const std::string& id);
  void RestoreWithSocial(const std::string& type, const std::string& id);

  // --- outbox of unanswered reports ---
  // Starts sending the outbox (oldest first) unless it is being sent already.
  void DrainOutbox();
  bool Draining() const { return drain_.Running(); }

  // The line the player reads when a report was refused for good.
  static constexpr const char* kRefusedToast = "Сервер не принял изменение, баланс обновлён";
  // What the purchase popup says once when the server refused a paid purchase for good.
  static constexpr const char* kPurchaseRefusedText =
      "Сервер не принял покупку. Если деньги списаны, напишите в поддержку";

  // The line the player reads, once a run, when the outbox's journal finds no room on the disk.
  static constexpr const char* kNoSpaceToast = "Мало места на устройстве — прогресс может не сохраниться";

  // How long opening a series waits for the server before the error panel opens.
  static constexpr double kOpenGiveUpSeconds = 30;

  // Pause before the repeat number `attempt` of a refused request: 1 s, doubling, at most 30 s.
  static double RepeatPause(int attempt);
  static std::string FailureText(PurchaseFailureReason reason);

 private:
  // What one of the five reads (catalogue, session, replay session, document, player data) does
  // at each point of the shared pattern of ReadWithRepeat.
  struct Read {
    bool tokenFirst = false;                             // asks for a token first when none is stored
    std::function<void()> beside;                        // started beside each try, not waited for
    std::function<std::string()> address;                // built at each try, so a repeat has the new token
    std::function<void(const std::string& body)> store;  // reads the answer record, before any check
    std::function<void(const std::string& body)> followUp;
    std::string httpError, network, expired, empty;  // messages; no empty-answer line when ""
    bool emptyFirst = false;                         // the empty answer is logged before the expiry test
    // A refusal of the request itself (4xx other than an expired token or a throttle) is shown on
    // the error panel instead of repeated: the same request would be refused again forever.
    bool refusalIsFinal = false;
    // Opening a series: a network failure is repeated after the usual pause; once it has gone on
    // for kOpenGiveUpSeconds the error panel opens (its button leads back to the library).
    bool repeatNetwork = false;
    double firstTry = -1;  // runtime time of the first try
    // Waited for before the request (within the limit of an opening read): a session is read or
    // reset only once the reports made before are answered, or their late arrival would move the
    // server's progress on from what the reader starts at.
    std::function<bool()> waitFor;
  };
  // A step or outfit report waits in the outbox.
  bool ProgressWaits() const;
  Routine ReadWithRepeat(Read read, int attempt);
  void PlayerDataFollowUp(const std::string& body);
  Waiting WaitingBalance() const;
  Routine SocialRequest(bool restore);
  // Messages of a report kind: HTTP error, network failure, expired token (the body follows),
  // success.
  struct ReportMessages {
    std::string httpError, network, expired, success;
  };
  static ReportMessages MessagesOf(const OutboxEntry& entry);
  static bool KnownKind(const OutboxEntry& entry);
  std::optional<OutboxEntry> NextToSend() const;
  Async<HttpResponse> SendEntry(const OutboxEntry& entry);
  Routine DrainRoutine(bool waitForToken);
  // An HTTP 4xx that no token or pause can change (not 401, 408, 429).
  static bool RefusedForGood(const HttpResponse& r);
  void RefusedReport(const OutboxEntry& entry, const HttpResponse& r);
  void PurchaseAnswered(const OutboxEntry& entry, const std::string& body);
  void PurchaseRefused(const OutboxEntry& entry);
  // A purchase of this store transaction is in the refused file.
  bool RefusedBefore(const std::string& transactionId) const;
  // A purchase report not taken yet (forGood: refused for good): the failure is shown after
  // `maxTry` repeats.
  void PurchaseNotYet(const OutboxEntry& entry, const HttpResponse& r, bool forGood);
  void Answered(const OutboxEntry& entry, const std::string& body);
  Async<HttpResponse> Send(HttpRequest request);
  Async<HttpResponse> Get(const std::string& url);
  Async<HttpResponse> Post(const std::string& url, const std::string& data);
  void EnqueueReport(OutboxEntry entry);
  void TellNoSpace();
  // The values a dressing report held back, kept for the next report of its session.
  void HoldForNextReport(uint64_t entryId, int32_t sessionId, std::vector<SessionVariables> heldBack);
  void ReleaseHeldBack();
  // Dressing reports whose held-back values a live client keeps for a later report.
  static std::set<uint64_t>& HeldInMemory();
  bool CarriesHeldBack(const OutboxEntry& entry) const;
  // Counts answers from the server (anything but a network failure); a waiting outbox retries
  // as soon as the count moves.
  void NoteAnswer(const HttpResponse& r) {
    if (!r.networkError) ++answers_;
  }
  Outbox outbox() const;
  static std::string Token();
  void SessionFollowUp();
  void DocumentFollowUp();

  std::string serverUrl_;
  std::vector<SessionVariables> heldForNext_;
  int32_t heldSession_ = 0;
  uint64_t heldEntry_ = 0;
  double openSince_ = -1;  // runtime time the series being opened was asked for; -1: none
  RoutineRef drain_;
  uint64_t answers_ = 0;
};

}  // namespace fw
