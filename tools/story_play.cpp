/*
 * Plays a story through the real reader classes without a display, driven by lines of text, and
 * writes what the reader shows as a transcript. A StorySource supplies the server side; the
 * offline one answers each request in process. Start builds the runtime and must come before Act,
 * which performs one action, as a click or a direct call. Both end in Settle, which runs frames
 * until the reader waits for the player, while Observe compares the reader's state with what was
 * last written and prints the differences. Drain then sends reports still in the outbox.
 */
#include "story_play.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <istream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "assets/loading_helper.h"
#include "dialogue/button_choise.h"
#include "dialogue/dialogue_layout.h"
#include "dialogue/say_dialog.h"
#include "dialogue/stat_show.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "screens/reader_parts.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
#include "stage/outfit_prefab.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"
#include "story/text_util.h"
#include "story_carry.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

// The .invalid domain is reserved and never resolves, so nothing can be reached by this name.
// OfflineServer looks only at the path of a request, which makes the host part irrelevant.
constexpr const char* kOfflineBase = "https://offline.fablewick.invalid";

// A status of 400 or more is also marked as an HTTP error, as with the 404 that Serve gives for an
// unknown path.
HttpResponse Answer(const std::string& body, long status = 200) {
  HttpResponse r;
  r.status = status;
  r.httpError = status >= 400;
  r.body.assign(body.begin(), body.end());
  return r;
}

std::string PathOf(const std::string& url) {
  std::size_t scheme = url.find("://");
  std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  return path.substr(0, path.find('?'));
}

// The game server's answers to the reader, served in process from the writer's files. Answers
// complete on the next frame, as a network's would.
class OfflineServer : public Http {
 public:
  // With `documentPath`, the first document answer takes the text and a later one (after a reset)
  // reads the file again, so the text is not kept beside the reader's records.
  OfflineServer(std::string document, std::string documentPath, StartSerie session, int32_t coins, bool coinsFree)
      : document_(std::move(document)),
        documentPath_(std::move(documentPath)),
        session_(std::move(session)),
        coins_(coins),
        coinsFree_(coinsFree) {}

  Async<HttpResponse> Send(HttpRequest request) override {
    Async<HttpResponse> result;
    // The answer is worked out at once and only its delivery waits for Poll, so coins change in
    // the order in which requests are sent.
    pending_.emplace_back(result.State(), Serve(request));
    return result;
  }
  void Poll() override {
    // The list is taken out before any answer is completed. Completing one can run reader code
    // that sends another request, which would add to the vector being walked; that request now
    // waits for the next Poll.
    auto ready = std::move(pending_);
    pending_.clear();
    for (auto& [state, response] : ready) state->Complete(std::move(response));
  }
  std::size_t InFlight() const override { return pending_.size(); }

 private:
  // Matches by the beginning of the path, so whatever follows the prefix, such as an id or a
  // token, is ignored.
  HttpResponse Serve(const HttpRequest& request) {
    const std::string path = PathOf(request.url);
    if (path.starts_with("/api/gettoken/")) return Answer(R"({"token":"offline"})");
    if (path.starts_with("/api/getplayerdata/")) {
      GetPlayerData data;
      data.data.coins = coins_;
      data.data.coinsFree = coinsFree_ ? 1 : 0;
      return Answer(ToJsonText(data));
    }
    if (path.starts_with("/api/startserie/")) return Answer(ToJsonText(session_));
    if (path.starts_with("/api/resetserie/")) {
      // Only the copy goes back to step 0; the variables are those the session was given with, and
      // session_ itself is unchanged.
      StartSerie fresh = session_;
      fresh.Session.Step = 0;
      return Answer(ToJsonText(fresh));
    }
    if (path.starts_with("/api/getstory/")) {
      if (documentPath_.empty()) return Answer(document_);
      // An empty document_ marks that the text was already handed out, so from the second request
      // on the file is read.
      return Answer(document_.empty() ? ReadTextFile(documentPath_) : std::exchange(document_, std::string()));
    }
    if (path.starts_with("/api/savedata/")) {
      for (const auto& [key, value] : request.form)
        if (key == "data") {
          // The two kinds of report treat coins differently: an outfit payment carries its price,
          // while the others carry the balance that is left. From 20 coins, a payment with cost 5
          // leaves 15, and a later save with coins 10 sets 10.
          if (path == "/api/savedata/payoutfit") {
            PayOutfit pay = FromJsonText<PayOutfit>(value);
            coins_ -= pay.cost;
          } else {
            SaveState save = FromJsonText<SaveState>(value);
            coins_ = save.coins;
          }
        }
      return Answer(R"({"success":true})");
    }
    return Answer(R"({"message":"not found"})", 404);
  }

  std::string document_;
  std::string documentPath_;
  StartSerie session_;
  int32_t coins_;
  bool coinsFree_;
  std::vector<std::pair<std::shared_ptr<AsyncState<HttpResponse>>, HttpResponse>> pending_;
};

class OfflineStorySource : public StorySource {
 public:
  // Leaves read_ null, so Attach installs nothing and the document has to be read from its text.
  OfflineStorySource(std::string document, StartSerie session, int32_t coins, bool coinsFree)
      : server_(std::move(document), "", std::move(session), coins, coinsFree) {}
  // With the document already read from the file at `path`: the reader's first answer of that
  // text (known by its length and hash) takes it instead of reading the text again (a later
  // one, as after a reset, reads the text).
  OfflineStorySource(std::string document, std::string path, ListStory read, StartSerie session, int32_t coins)
      : textSize_(document.size()),
        textHash_(std::hash<std::string_view>{}(document)),
        server_(std::move(document), std::move(path), std::move(session), coins, false),
        read_(std::make_shared<std::optional<ListStory>>(std::move(read))) {}
  // The hook owns a share of the parsed document, so it does not depend on this object staying
  // alive. It hands the document out once: the reset empties it for every holder, and later calls
  // return false with out untouched, as do calls with a different text.
  void Attach(ParseJson& client) override {
    if (!read_) return;
    client.readDocument = [size = textSize_, hash = textHash_, read = read_](const std::string& body, ListStory& out) {
      if (!*read || body.size() != size || std::hash<std::string_view>{}(body) != hash) return false;
      out = std::move(**read);
      read->reset();
      return true;
    };
  }
  Http& Transport() override { return server_; }
  bool ReportsOutliveTheRun() const override { return false; }
  std::string BaseUrl() const override { return kOfflineBase; }
  std::string SeriaId() const override { return "offline"; }
  std::string Token() const override { return "offline"; }

 private:
  // Size and hash must stay declared ahead of server_. Members are initialized in the order of
  // declaration, and the initializer of server_ moves the document away, after which both would be
  // taken from a moved-from string.
  std::size_t textSize_ = 0;
  std::size_t textHash_ = 0;
  OfflineServer server_;
  std::shared_ptr<std::optional<ListStory>> read_;
};

// Passes requests on and remembers the step reports, which the transcript shows.
class RecordingHttp : public Http {
 public:
  explicit RecordingHttp(Http& inner) : inner_(inner) {}
  Async<HttpResponse> Send(HttpRequest request) override {
    if (PathOf(request.url) == "/api/savedata/choice") {
      // A report sent again (after a failure) carries the number it had the first time.
      const auto at = request.url.find("&seq=");
      // The 5 is the length of "&seq=". Everything after it is taken, so "...&seq=12" gives "12".
      // A request without the mark gives an empty string and is never counted as a repeat.
      const std::string seq = at == std::string::npos ? std::string() : request.url.substr(at + 5);
      const bool repeat = !seq.empty() && !seen_.insert(seq).second;
      for (const auto& [key, value] : request.form)
        if (key == "data") reports.push_back((repeat ? "report-repeat " : "report ") + value);
    }
    return inner_.Send(std::move(request));
  }
  void Poll() override { inner_.Poll(); }
  std::size_t InFlight() const override { return inner_.InFlight(); }
  // Filled by Send and emptied from the front by Observe, so reports appear in the order they were
  // sent.
  std::deque<std::string> reports;  // transcript lines

 private:
  // Not owned: the source that holds the transport must outlive this object. Impl declares source
  // before http, which gives that order on destruction.
  Http& inner_;
  std::set<std::string> seen_;
};

std::string TextOf(const Element* label) { return label && label->text ? label->text->text : std::string(); }
// Null counts as hidden, so callers can pass an element that may not be there.
bool Shown(const Element* e) { return e && e->ActiveInHierarchy(); }

}  // namespace

std::unique_ptr<StorySource> OfflineSource(const PlayOptions& options) {
  std::string document = ReadTextFile(options.documentPath);
  std::optional<ListStory> doc = FromJsonTextIfWellFormed<ListStory>(document);
  // The quick reading only says that the text is malformed, so it is read a second time to get the
  // message.
  if (!doc) throw UsageError(options.documentPath + ": malformed JSON: " + ReadJson(document).error);
  StartSerie session;
  if (!options.sessionPath.empty()) {
    // A session file takes the place of the whole new session, and carryPath is then not looked
    // at.
    session = ReadRecordFile<StartSerie>(options.sessionPath);
  } else {
    session = NewSession(*doc);
    if (!options.carryPath.empty()) ApplyCarried(ReadCarriedFile(options.carryPath), *doc, session);
  }
  // Set last, so the option wins over the coins in a session file. The same number goes to the
  // server, which keeps the balance from there on.
  session.Player.coins = options.coins;
  return std::make_unique<OfflineStorySource>(std::move(document), options.documentPath, std::move(*doc),
                                              std::move(session), options.coins);
}

std::unique_ptr<StorySource> OfflineSource(std::string document, StartSerie session, int32_t coins, bool coinsFree) {
  return std::make_unique<OfflineStorySource>(std::move(document), std::move(session), coins, coinsFree);
}

// Each variable starts with the default from the document, and reading starts at the step listed
// first, whatever its Id; a document without steps gives 0.
StartSerie NewSession(const ListStory& doc) {
  StartSerie session;
  session.Session.SessionId = 1;
  session.Session.SerieId = "offline";
  session.Session.FirstStep = doc.Steps.empty() ? 0 : doc.Steps.front().Id;
  for (const Variable& v : doc.Variables) {
    SessionVariables s;
    s.VarId = v.Id;
    s.Set = v.Set;
    s.Name = v.Name;
    s.Type = v.Type;
    s.Value = v.Default;
    session.Session.SessionVariables.push_back(std::move(s));
  }
  return session;
}

struct StoryPlayer::Impl {
  std::unique_ptr<StorySource> source;
  std::unique_ptr<RecordingHttp> http;
  std::unique_ptr<Files> files;
  std::filesystem::path dataFolder;
  std::unique_ptr<Runtime> rt;
  // These three point into the reader screen, which the runtime owns. They are null until that
  // screen is built, and must not be used once the run has ended and the screen is gone.
  StoryTale* story = nullptr;
  SayDialog* say = nullptr;
  Narrative* stage = nullptr;
  bool started = false;
  bool ended = false;

  // What was last written, to write only changes.
  std::string title;
  std::string panel;  // the shown line, as written
  // Tells a step played again with the same words from a line that simply stays up.
  uint64_t panelPlays = 0;
  std::string choices;
  std::set<uint64_t> notices;  // by handle: a new notice may take a gone one's address
  bool printUp = false;
  int32_t background = 0;
  // The same text Observe forms when no figure is shown, so an empty stage at the start writes
  // nothing.
  std::string figure = "- -";
  std::string item;
  bool dressing = false;
  bool naming = false;
  bool shop = false;

  ~Impl() {
    // The runtime goes first because it holds plain pointers to files and http. The folder is
    // removed only after both users of it are gone, and errors are swallowed since a destructor
    // must not throw. An empty dataFolder means that there is nothing to remove or that Drain
    // wants it kept.
    rt.reset();
    files.reset();  // its outbox writer finishes before the folder goes
    std::error_code ec;
    if (!dataFolder.empty()) std::filesystem::remove_all(dataFolder, ec);
  }

  void Build() {
    rt = std::make_unique<Runtime>();
    // The process id separates programs running at once and the counter separates players within
    // one: process 4321 uses names ending in 4321-0, 4321-1 and so on.
    static std::atomic<int> counter{0};
    dataFolder = std::filesystem::temp_directory_path() /
                 ("fablewick-story-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    files = std::make_unique<Files>(dataFolder);
    // Decided before the reader exists, so that no report is handled before this is settled.
    if (!source->ReportsOutliveTheRun()) Outbox::KeepInMemory(*files);
    http = std::make_unique<RecordingHttp>(source->Transport());
    // Files and transport must be in place before the reader screen is loaded at the end, since
    // its parts are built to use them.
    rt->services.files = files.get();
    rt->services.http = http.get();
    rt->AddPoller([this] { http->Poll(); });
    source->Prepare(*rt);

    // Needs no content: Observe takes arrival at this screen as the end of the series.
    rt->RegisterScreen(LoadingHelper::kLibraryScreen, "Library", [](Element&) {});
    // The pointers are taken inside the builder, so a reader screen that is built again replaces
    // them. Storage gets its series id and token before the other parts are made, and for that
    // reason the parts are told not to make their own.
    rt->RegisterScreen(LoadingHelper::kReaderScreen, "Reader", [this](Element& root) {
      StorageData& storage = CreateStorageData(root);
      storage.SeriaId = source->SeriaId();
      if (!source->Token().empty()) storage.SetToken(source->Token());
      if (source->Reset()) storage.ResetCurrentSeria = true;
      // The figures of the series are made when the document arrives; pictures are not fetched.
      ReaderPartsOptions options;
      options.storage = false;
      options.figures = ReaderPartsOptions::Figures::WithoutPictures;
      options.menus = false;
      options.loading = ReaderPartsOptions::Loading::Bare;
      options.pictures = false;
      ReaderParts parts = BuildReaderParts(root, options);
      parts.parseJson->SetServerUrl(source->BaseUrl());
      source->Attach(*parts.parseJson);
      story = parts.storyTale;
      stage = parts.narrative;
      say = parts.sayDialog;
    });
    rt->LoadScreen(LoadingHelper::kReaderScreen);
  }

  void Emit(std::ostream& out, const std::string& line) { out << line << '\n'; }

  // Set by Observe when anything it watches changed, written or not.
  bool changed = false;
  // Raises changed but does not store the new value; callers update their field afterwards. Settle
  // relies on the flag, so anything new that is watched should go through here, even when it
  // prints nothing.
  template <class T>
  bool Differs(const T& now, const T& last) {
    if (now == last) return false;
    changed = true;
    return true;
  }

  // Called after each frame. Most kinds of output are written only when something appears, while
  // its disappearance is just recorded; that way the same thing shown again later is written
  // again.
  void Observe(std::ostream& out) {
    if (!http->reports.empty()) changed = true;
    while (!http->reports.empty()) {  // after the end too: the repeats of unsent reports
      Emit(out, http->reports.front());
      http->reports.pop_front();
    }
    if (ended) return;
    if (rt->CurrentScreenIndex() == LoadingHelper::kLibraryScreen) {
      Emit(out, "end");
      ended = true;
      changed = true;
      return;
    }
    // Until both the tale and the dialog have started there is nothing to compare, so the first
    // lines come from a reader that is ready.
    if (!story || !say || !stage || !story->started() || !say->started()) return;

    if (Differs(say->Title(), title)) {
      title = say->Title();
      if (!title.empty()) Emit(out, "title " + title);
    }
    if (Differs(stage->shownBackground, background)) {
      background = stage->shownBackground;
      if (background != 0) Emit(out, "background " + std::to_string(background));
    }
    // Hero id and emotion form one value, so a change in either writes a new line: hero 2 without
    // an emotion gives "2 -".
    std::string fig = stage->shownHero == 0 ? std::string("- -")
                                            : std::to_string(stage->shownHero) + " " +
                                                  (stage->shownEmotion.empty() ? "-" : stage->shownEmotion);
    if (Differs(fig, figure)) {
      figure = fig;
      Emit(out, "figure " + figure);
    }
    if (Differs(stage->shownItem, item)) {
      item = stage->shownItem;
      if (!item.empty()) Emit(out, "item " + item);
    }

    // At most one panel is written, the heroine's first, then another character's, then the
    // author's. No panel leaves the line empty, which is stored too, so a line that returns after
    // a gap is written again.
    std::string line;
    if (Shown(say->panelDialogGG))
      line = "gg " + say->CharacterNameGG() + ": " + say->TextGG();
    else if (Shown(say->panelDialogHero))
      line = "hero " + say->CharacterNameHero() + ": " + say->TextHero();
    else if (Shown(say->panelDialogAuthor))
      line = "author " + say->TextAuthor();
    const bool lineChanged = Differs(line, panel) | Differs(story->StepsPlayed(), panelPlays);
    if (!line.empty() && lineChanged) Emit(out, line);
    panel = line;
    panelPlays = story->StepsPlayed();

    std::string menu;
    for (Element* button : say->ActionChoise) {
      if (!Shown(button)) continue;
      auto* choice = button->GetComponent<ButtonChoise>();
      if (!choice) continue;
      if (!menu.empty()) menu += " | ";
      // Two answers with block ids 5 and 6, the second with a price of 5, read "5=Yes | 6=No (5)".
      // The number before the sign is the block id, whereas the choose action counts the shown
      // buttons from 1.
      menu += std::to_string(choice->blockId) + "=" + TextOf(choice->AnswerText);
      if (Shown(choice->Cost)) menu += " (" + TextOf(choice->CostText) + ")";
    }
    if (Differs(menu, choices)) {
      choices = menu;
      if (!menu.empty()) Emit(out, "choices " + menu);
    }

    std::set<uint64_t> alive;
    for (Element* notice : say->statOnScene) {
      auto* s = notice ? notice->GetComponent<StatShow>() : nullptr;
      if (!s) continue;
      // The set is rebuilt each time, so notices that have gone are dropped from it and only
      // handles not seen in the last pass are written.
      alive.insert(notice->handle().Id());
      if (!notices.count(notice->handle().Id())) Emit(out, "notice " + s->text);
    }
    Differs(alive, notices);
    notices = std::move(alive);

    // Compared before printUp is updated; the text is written only when the note comes up, not on
    // each frame it stays.
    Differs(say->printShow, printUp);
    if (say->printShow && !printUp) Emit(out, "print " + say->TextNote());
    printUp = say->printShow;

    bool room = Shown(stage->dressingRoom);
    Differs(room, dressing);
    if (room && !dressing) {
      std::string text = "dressing " + (stage->dressingHero ? stage->dressingHero->Name : std::string("-"));
      // Each outfit on offer is written as variable:value:cost, so option 1 of variable 52 at no
      // cost is "52:1:0".
      if (story->step)
        for (const Outfit& o : story->step->Outfits)
          text += " " + std::to_string(o.VarId) + ":" + std::to_string(o.Value) + ":" + std::to_string(o.Cost);
      Emit(out, text);
    }
    dressing = room;

    bool name = Shown(say->enterNamePanel);
    Differs(name, naming);
    if (name && !naming) {
      std::string hint = say->inputField && say->inputField->input ? say->inputField->input->hint : std::string();
      Emit(out, "name-entry " + hint);
    }
    naming = name;

    bool shopOpen = Shown(say->shopPanel);
    Differs(shopOpen, shop);
    if (shopOpen && !shop) Emit(out, "no-money");
    shop = shopOpen;
  }

  // "FACE DRESS HAIR DECORATION": for each layer the option to show, by its place in the room's list
  // (from 1), its name ("dress2") or its title; "-" leaves the layer as it is shown.
  void Dress(const std::string& wanted) {
    // A bare "dress" changes nothing, and Act then leaves the room with the outfit as shown.
    if (wanted.empty()) return;
    std::vector<std::string> words = SplitList(wanted, ' ');
    if (words.size() != 4) throw UsageError("dress " + wanted + ": give FACE DRESS HAIR DECORATION (- keeps one)");
    // The order is that of the words and also of the four target calls below, which pick the layer
    // by the same index.
    const char* layers[] = {"face", "dress", "hair", "decoration"};
    for (std::size_t i = 0; i < 4; ++i) {
      if (words[i] == "-") continue;
      std::vector<OutfitPrefab*>* list = stage->RoomList(layers[i]);
      // A pointer to the room's own index, so it follows each press of the arrows below.
      int* shown = stage->RoomIndex(layers[i]);
      if (!list || !shown || list->empty())
        throw UsageError("dress " + wanted + ": the room offers no " + layers[i] + " option");
      int at = -1;
      // A place in the list is tried first and turned into an index from 0, so "2" gives 1. A
      // number outside the list falls through to the names and titles.
      if (auto n = story_text::ParseInt(words[i]); n && *n >= 1 && static_cast<std::size_t>(*n) <= list->size())
        at = *n - 1;
      for (std::size_t k = 0; k < list->size() && at < 0; ++k)
        if ((*list)[k] && ((*list)[k]->nameOutfit == words[i] || (*list)[k]->Title == words[i]))
          at = static_cast<int>(k);
      if (at < 0)
        throw UsageError("dress " + wanted + ": " + layers[i] + " \"" + words[i] + "\" is none of the " +
                         std::to_string(list->size()) + " options shown");
      // The arrows act on the layer in focus, so it has to be selected before any of them is
      // pressed.
      if (i == 0) stage->FaceTarget();
      if (i == 1) stage->DressTarget();
      if (i == 2) stage->HairTarget();
      if (i == 3) stage->DecorationTarget();
      // Stepped to with the arrows, as a player does: a paid option counts as chosen only then, so
      // one already shown is stepped away from and back to.
      const std::size_t size = list->size();
      bool stepped = false;
      // Never more presses than there are options. With three options, the first shown and the
      // third wanted, it takes two.
      for (std::size_t k = 0; k < size && *shown != at; ++k, stepped = true) stage->DressingUpButton();
      if (!stepped) {
        // Reached when the wanted option was already shown. With a single option there is no other
        // to come back from, so one press is enough.
        stage->DressingUpButton();
        if (size > 1) stage->DressingBackButton();
      }
    }
  }

  struct Chosen {
    uint64_t plays;  // steps played when the answer was chosen
    int32_t step;    // the answer
  };
  // Added to by Act in the order of the answers and read through ChosenAnswers.
  std::vector<Chosen> chosen;

  bool MenuShown() const {
    for (Element* b : say->ActionChoise)
      if (Shown(b)) return true;
    return false;
  }

  // Nothing can change without input: no answer is on its way, no screen is about to load and no
  // routine waits for time to pass.
  bool Quiescent() const {
    return http->InFlight() == 0 && !rt->ScreenLoadPending() && !rt->scheduler().TimedWaitPending();
  }

  bool WaitingForPlayer() const {
    // The end counts as waiting, and it is tested first because the reader's pointers are no
    // longer usable by then.
    if (ended || rt->CurrentScreenIndex() == LoadingHelper::kLibraryScreen) return true;
    if (!story || !say || !stage) return false;
    // Controls may already be visible while something is still playing or closing, so being
    // visible is not enough. Notices still on the scene count as unfinished too; without that an
    // action could come before their lines are written.
    if (story->Busy() || say->statShow || say->printShow || stage->Closing()) return false;
    if (!say->statOnScene.empty()) return false;
    return Shown(stage->playStoryButton) || MenuShown() || Shown(say->enterNamePanel) || Shown(stage->dressingRoom);
  }
};

StoryPlayer::StoryPlayer(std::unique_ptr<StorySource> source) : impl_(std::make_unique<Impl>()) {
  // Only stores the source. The runtime is made by Start, so the accessors below must not be
  // called before it.
  impl_->source = std::move(source);
}
StoryPlayer::~StoryPlayer() = default;

Runtime& StoryPlayer::runtime() { return *impl_->rt; }
StoryTale& StoryPlayer::storyTale() { return *impl_->story; }
bool StoryPlayer::Ended() const { return impl_->ended; }
// Checks ended first, as the dialog pointer outlives its screen.
bool StoryPlayer::AnswersShown() const { return !impl_->ended && impl_->say && impl_->MenuShown(); }
std::vector<std::pair<uint64_t, int32_t>> StoryPlayer::ChosenAnswers() const {
  std::vector<std::pair<uint64_t, int32_t>> out;
  for (const auto& c : impl_->chosen) out.emplace_back(c.plays, c.step);
  return out;
}

void StoryPlayer::Settle(std::ostream& out, double maxSeconds) {
  Impl& m = *impl_;
  // Measured on the runtime's clock, not on real time, so skipped waits count in full. Running out
  // of time is not an error: the loop just stops.
  const double until = m.rt->Time() + maxSeconds;
  int calmFrames = 0;
  m.Observe(out);
  while (!m.ended && m.rt->Time() < until) {
    // Cleared before the frame, so the flag speaks for this frame alone. After a frame with a
    // change, two quiet ones must follow before the loop ends; a change in the second starts the
    // count again.
    m.changed = false;
    m.rt->RunFrame();
    m.Observe(out);
    // Settled once the reader waits for the player, nothing is timed to happen, and two frames in
    // a row changed nothing that is watched.
    if (m.WaitingForPlayer() && m.Quiescent() && !m.changed) {
      if (++calmFrames >= 2) break;
    } else {
      calmFrames = 0;
    }
    // A frame that changed nothing watched: the clock moves straight to the next timed wake.
    if (!m.changed && !m.WaitingForPlayer()) m.rt->SkipToWake(until - m.rt->Time());
  }
}

void StoryPlayer::Start(std::ostream& out) {
  impl_->Build();
  impl_->started = true;
  Settle(out);
}

void StoryPlayer::Act(const std::string& rawLine, std::ostream& out) {
  Impl& m = *impl_;
  std::string line = story_text::TrimSpace(rawLine);
  // Blank lines and those starting with # do nothing, which lets a walk file carry notes. Once the
  // series has ended, further actions are ignored rather than refused.
  if (line.empty() || line.front() == '#' || m.ended) return;
  // "choose 2" splits into "choose" and "2"; a word alone gives an empty rest.
  std::string verb = line.substr(0, line.find(' '));
  std::string rest = line.size() > verb.size() ? story_text::TrimSpace(line.substr(verb.size())) : std::string();

  // A tap takes no argument: "tap 2" falls through to the unknown action error.
  if (verb == "tap" && rest.empty()) {
    Element* control = m.stage ? m.stage->playStoryButton : nullptr;
    // A hidden control is refused, since a player could not press it either; the message names the
    // action that fits what is shown instead.
    if (!Shown(control) || !control->button)
      throw UsageError(std::string("tap: the advance control is hidden (") +
                       (m.MenuShown()                  ? "the answers are shown: choose N"
                        : Shown(m.say->enterNamePanel) ? "the name entry is shown: name TEXT"
                        : Shown(m.stage->dressingRoom) ? "the dressing room is open: dress"
                                                       : "the reader is not waiting for a tap") +
                       ")");
    control->button->Click();
  } else if (verb == "choose") {
    auto n = story_text::ParseInt(rest);
    std::vector<Element*> shown;
    for (Element* b : m.say->ActionChoise)
      if (Shown(b)) shown.push_back(b);
    // The number counts only visible buttons, from 1, so hidden ones do not shift it. Anything
    // that is not a number or lies outside that range is refused before a button is touched.
    if (!n || *n < 1 || static_cast<std::size_t>(*n) > shown.size())
      throw UsageError("choose " + rest + ": " + std::to_string(shown.size()) + " answers are shown");
    Element* button = shown[static_cast<std::size_t>(*n - 1)];
    // Recorded before the click, because the click can play on and change both the step count and
    // the button's step.
    if (auto* choice = button->GetComponent<ButtonChoise>(); choice && choice->step)
      m.chosen.push_back({m.story ? m.story->StepsPlayed() : 0, choice->step->Id});
    if (button->button)
      button->button->Click();
    else if (auto* choice = button->GetComponent<ButtonChoise>())
      choice->OnClickButton();
  } else if (verb == "name") {
    if (!Shown(m.say->enterNamePanel)) throw UsageError("name: no name entry is shown");
    // The field must hold the text before confirming, as the confirm click carries no name of its
    // own.
    if (m.say->inputField && m.say->inputField->input) m.say->inputField->input->text = rest;
    Element* confirm = m.say->enterNamePanel->FindDescendant("NameConfirm");
    if (confirm && confirm->button)
      confirm->button->Click();
    else
      m.story->EndEnterName();
  } else if (verb == "dress") {
    // Dress can throw for an unknown option; the room is then still open, since ContinueButton
    // comes after it.
    if (!Shown(m.stage->dressingRoom)) throw UsageError("dress: the dressing room is not open");
    m.Dress(rest);
    m.stage->ContinueButton();
  } else {
    throw UsageError("unknown action: " + line);
  }
  // Every action ends with the reader settled, so the next line meets controls that are ready.
  Settle(out);
}

// Returns 0 when all went through, 1 when reports are still unsent after draining and 2 on a
// UsageError. A negative drainSeconds skips the draining.
int StoryPlayer::Run(std::istream& actions, std::ostream& out, double drainSeconds) {
  try {
    Start(out);
    for (std::string line; !Ended() && std::getline(actions, line);) Act(line, out);
    // Tells a reading that stopped because its actions ran out from one that wrote "end".
    if (!Ended()) out << "waiting\n";
    if (drainSeconds >= 0) {
      // Copied beforehand, because Drain clears dataFolder when it leaves reports behind and the
      // message needs the name.
      const std::string folder = impl_->dataFolder.string();
      const std::size_t left = Drain(out, drainSeconds);
      if (left > 0) {
        // Brings the transcript out ahead of the message on the error stream; the catch below does
        // the same.
        out.flush();
        std::cerr << "fablewick-story: " << left << " report(s) still unsent after " << drainSeconds << " s; kept in "
                  << folder << '\n';
        return 1;
      }
    }
  } catch (const UsageError& e) {
    out.flush();
    std::cerr << "fablewick-story: " << e.what() << '\n';
    return 2;
  }
  return 0;
}

std::size_t StoryPlayer::Drain(std::ostream& out, double seconds) {
  Impl& impl = *impl_;
  Runtime& rt = *impl.rt;
  // Opened on the same files as the reader's own reports, so it sees what is still unsent.
  Outbox outbox(impl.files.get());
  if (outbox.Empty()) return 0;
  // After the end the reader (and its server client) is gone: a client of its own sends the rest.
  if (!rt.FindObjectOfType<ParseJson>()) {
    ParseJson& client = rt.ScreenRoot().AddChild("Outbox").AddComponent<ParseJson>();
    client.SetServerUrl(impl.source->BaseUrl());
    // A token already in storage is kept; the source's is set only when there is none.
    if (StorageData* storage = StorageData::Instance(); storage && storage->token.empty())
      storage->SetToken(impl.source->Token());
    client.DrainOutbox();
  }
  // Real time, unlike Settle, because answers from a real network do not come faster when the
  // runtime's clock is moved on.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!outbox.Empty() && std::chrono::steady_clock::now() < until) {
    rt.RunFrame();
    // Frames go on being observed so that reports sent again reach the transcript, even after the
    // end.
    impl.Observe(out);
  }
  const std::size_t left = outbox.Size();
  if (left > 0) impl.dataFolder.clear();  // kept, so the reports are not lost with it
  return left;
}

}  // namespace fw::tool
