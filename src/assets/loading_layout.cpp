#include "assets/loading_layout.h"

#include "assets/background_helper.h"
#include "assets/item_helper.h"
#include "assets/preload_records.h"
#include "assets/stat_helper.h"
#include "assets/texture_holder.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw {

namespace {

constexpr float kWidth = 1080;
constexpr float kHeight = 1920;

Element& Label(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
               float fontSize, Color color, TextAlign align = TextAlign::Center) {
  Element& label = parent.AddChild(name);
  label.position = position;
  label.size = size;
  Text& t = label.EnsureText();
  t.text = text;
  t.fontSize = fontSize;
  t.color = color;
  t.align = align;
  return label;
}

Element& Panel(Element& parent, const std::string& name, Vec2 position, Vec2 size, Color color) {
  Element& panel = parent.AddChild(name);
  panel.position = position;
  panel.size = size;
  panel.EnsurePicture().color = color;
  return panel;
}

// A full-screen panel over everything that swallows presses while it is open.
Element& ModalBackdrop(Element& parent, const std::string& name) {
  Element& backdrop = Panel(parent, name, {0, 0}, {kWidth, kHeight}, {0, 0, 0, 0.6f});
  backdrop.pointer.emplace().blocksPointer = true;
  return backdrop;
}

}  // namespace

LoadingHelper& BuildLoadingOverlay(Element& parent) {
  Element& root = parent.AddChild("LoadingOverlay");
  root.size = {kWidth, kHeight};
  LoadingHelper& helper = root.AddComponent<LoadingHelper>();

  // The progress overlay comes in opaque and leaves by fading out; it never takes presses.
  Element& loading = Panel(root, "Loading", {0, 0}, {kWidth, kHeight}, {0.16f, 0.12f, 0.25f, 1});
  Animator& loadingAnim = loading.EnsureAnimator();
  loadingAnim.clips["Loading_In"].tweens = {{TweenProperty::Alpha, 1, 1, 0.01f, 0}};
  loadingAnim.clips["Loading_Out"].tweens = {{TweenProperty::Alpha, 1, 0, 0.5f, 0}};
  Element& gameInfo = loading.AddChild("GameInfo");
  gameInfo.size = {kWidth, kHeight};
  Label(gameInfo, "GameTitle", "Fablewick", {0, 760}, {kWidth, 160}, 110, {1, 0.92f, 0.96f, 1});
  Element& bookInfo = loading.AddChild("BookInfo");
  bookInfo.size = {kWidth, kHeight};
  Element& bookImage = Panel(bookInfo, "BookImage", {140, 300}, {800, 1000}, {1, 1, 1, 0});
  bookImage.picture->preserveAspect = true;
  Element& currentBook = Label(bookInfo, "CurrentBookText", "", {60, 1340}, {960, 110}, 64, {1, 1, 1, 1});
  Element& progress = Label(bookInfo, "ReadProgressText", "", {60, 1450}, {960, 80}, 44, {0.9f, 0.85f, 1, 1});
  Label(loading, "textLoad", "", {0, 1640}, {kWidth, 90}, 56, {1, 1, 1, 1});

  // The fade panel: transparent until a screen change or a story fade plays on it.
  Element& fade = Panel(root, "panelFade", {0, 0}, {kWidth, kHeight}, {0, 0, 0, 1});
  fade.alpha = 0;
  Animator& fadeAnim = fade.EnsureAnimator();
  fadeAnim.clips["FadeOut"].tweens = {{TweenProperty::Alpha, 0, 1, 1.0f, 0}};
  fadeAnim.clips["FadeIn"].tweens = {{TweenProperty::Alpha, 1, 0, 1.0f, 0}};
  fadeAnim.clips["FadeEffect"].tweens = {{TweenProperty::Alpha, 0, 1, 0.5f, 0},
                                         {TweenProperty::Alpha, 1, 0, 0.5f, 0.5f}};

  // The error panel: child 0 is its window, whose child 3 is the single button back to the library.
  Element& error = ModalBackdrop(root, "ErrorPanel");
  Element& window = Panel(error, "Window", {90, 560}, {900, 800}, {0.98f, 0.95f, 0.97f, 1});
  Label(window, "Title", "Нет соединения", {40, 40}, {820, 100}, 60, {0.35f, 0.1f, 0.3f, 1});
  Element& message = Label(window, "Message", "", {50, 170}, {800, 420}, 34, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Left);
  Panel(window, "Divider", {50, 600}, {800, 4}, {0.85f, 0.75f, 0.85f, 1});
  Element& back = Panel(window, "BackButton", {200, 640}, {500, 120}, {0.86f, 0.3f, 0.45f, 1});
  back.EnsureButton();
  Label(back, "Label", "В библиотеку", {0, 0}, {500, 120}, 48, {1, 1, 1, 1});
  error.SetActive(false);

  // The low-star panel: opening a closed series needs a star.
  Element& lowStar = ModalBackdrop(root, "LowStarPanel");
  Element& starWindow = Panel(lowStar, "Window", {90, 660}, {900, 600}, {0.98f, 0.95f, 0.97f, 1});
  Label(starWindow, "Message", "Чтобы открыть серию, нужна звезда", {40, 60}, {820, 260}, 52, {0.35f, 0.1f, 0.3f, 1});
  Element& close = Panel(starWindow, "CloseButton", {200, 420}, {500, 120}, {0.86f, 0.3f, 0.45f, 1});
  close.EnsureButton().AddListener([&helper] { helper.CloseLowHeartBttn(); });
  Label(close, "Label", "Закрыть", {0, 0}, {500, 120}, 48, {1, 1, 1, 1});
  lowStar.SetActive(false);

  helper.Loading = &loading;
  helper.animatorLoading = &loadingAnim;
  helper.textLoad = loading.Find("textLoad");
  helper.panelFade = &fade;
  helper.animatorPanelFade = &fadeAnim;
  helper.gameInfo = &gameInfo;
  helper.bookInfo = &bookInfo;
  helper.bookImage = &bookImage;
  helper.textureHolderPortrait = &bookImage.AddComponent<TextureHolder>();
  helper.currentBookText = &currentBook;
  helper.readProgressText = &progress;
  helper.errorRewardPanel = &error;
  helper.messageErrorReward = &message;
  helper.lowStarPanel = &lowStar;
  return helper;
}

namespace {

template <class Record>
void RegisterRecordTemplate(const std::string& name) {
  auto& rt = Runtime::Current();
  if (rt.HasTemplate(name)) return;
  rt.RegisterTemplate(name, [name](Element& parent) -> Element& {
    Element& e = parent.AddChild(name);
    e.AddComponent<Record>();
    return e;
  });
}

template <class Helper>
void CallOnScreen(void (Helper::*operation)()) {
  if (!Runtime::HasCurrent()) return;
  if (Helper* helper = Runtime::Current().FindObjectOfType<Helper>()) (helper->*operation)();
}

}  // namespace

void InstallPicturePreloaders() {
  auto& hooks = ParseJson::Hooks();
  hooks.BackgroundDownloder = [](ParseJson&) {
    if (LoadingHelper* loading = LoadingHelper::instance()) loading->preloadStarted = true;
    CallOnScreen(&BackgroundHelper::BackgroundDownloder);
  };
  hooks.ItemDownloader = [](ParseJson&) { CallOnScreen(&ItemHelper::ItemDownloader); };
  hooks.StatDownloader = [](ParseJson&) { CallOnScreen(&StatHelper::StatDownloader); };
}

void BuildPicturePreloaders(Element& parent) {
  RegisterRecordTemplate<BackgroundTexture>("BackgroundRecord");
  RegisterRecordTemplate<ItemPrefab>("ItemRecord");
  RegisterRecordTemplate<StatPrefab>("StatRecord");
  Element& root = parent.AddChild("Preloaders");
  root.AddComponent<BackgroundHelper>();
  root.AddComponent<ItemHelper>();
  root.AddComponent<StatHelper>();
  InstallPicturePreloaders();
}

}  // namespace fw
