/*
 * Builds the loading overlay's element tree and the reader's picture preloaders in code. The
 * overlay has a progress layer, a black fade panel and four modal panels, and one LoadingHelper on
 * its root drives them. Buttons and the Escape handlers call back into that helper, which reaches
 * the elements through pointer fields filled in here. Clips are stored by name on two animators,
 * one for the progress layer and one for the fade panel. The preloader part first makes sure that
 * a template exists for each kind of record, then puts the three preloaders on one element.
 */
#include "assets/loading_layout.h"

#include "assets/background_helper.h"
#include "assets/error_panel.h"
#include "assets/item_helper.h"
#include "assets/preload_records.h"
#include "assets/stat_helper.h"
#include "assets/texture_holder.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw {

namespace {

constexpr float kWidth = kReferenceSize.x;
constexpr float kHeight = kReferenceSize.y;

const Color kBackdrop{0, 0, 0, 0.6f};
const Color kWindow{0.98f, 0.95f, 0.97f, 1};
const Color kInk{0.35f, 0.1f, 0.3f, 1};
const Color kAccent{0.74f, 0.2f, 0.36f, 1};
const Color kQuiet{0.45f, 0.35f, 0.5f, 1};

}  // namespace

LoadingHelper& BuildLoadingOverlay(Element& parent) {
  Element& root = parent.AddChild("LoadingOverlay");
  root.size = {kWidth, kHeight};
  // Attached before any panel is built because the button callbacks below capture it. Most of its
  // element fields are filled only at the end of this function, so nothing that runs from
  // AddComponent can rely on them.
  LoadingHelper& helper = root.AddComponent<LoadingHelper>();

  // The progress overlay comes in opaque and leaves by fading out; it never takes presses.
  Element& loading = AddPanel(root, "Loading", {0, 0}, {kWidth, kHeight}, {0.16f, 0.12f, 0.25f, 1});
  Animator& loadingAnim = loading.EnsureAnimator();
  // Holds alpha at 1 rather than fading in, which also undoes the 0 that Loading_Out leaves behind
  // when the overlay is shown again.
  loadingAnim.clips["Loading_In"].tweens = {{TweenProperty::Alpha, 1, 1, 0.01f, 0}};
  loadingAnim.clips["Loading_Out"].tweens = {{TweenProperty::Alpha, 1, 0, 0.5f, 0}};
  Element& gameInfo = AddBox(loading, "GameInfo", {0, 0}, kReferenceSize);
  AddLabel(gameInfo, "GameTitle", "Fablewick", {0, 760}, {kWidth, 160}, 110, {1, 0.92f, 0.96f, 1}, TextAlign::Center);
  Element& bookInfo = AddBox(loading, "BookInfo", {0, 0}, kReferenceSize);
  // The white tint has alpha 0, so no blank white box shows while there is no portrait.
  Element& bookImage = AddPanel(bookInfo, "BookImage", {140, 300}, {800, 1000}, {1, 1, 1, 0});
  bookImage.picture->preserveAspect = true;
  Element& currentBook =
      AddLabel(bookInfo, "CurrentBookText", "", {60, 1340}, {960, 110}, 64, {1, 1, 1, 1}, TextAlign::Center);
  Element& progress =
      AddLabel(bookInfo, "ReadProgressText", "", {60, 1450}, {960, 80}, 44, {0.9f, 0.85f, 1, 1}, TextAlign::Center);
  AddLabel(loading, "textLoad", "", {0, 1640}, {kWidth, 90}, 56, {1, 1, 1, 1}, TextAlign::Center);

  // The fade panel: transparent until a screen change or a story fade plays on it.
  Element& fade = AddPanel(root, "panelFade", {0, 0}, {kWidth, kHeight}, {0, 0, 0, 1});
  // The panel's colour is opaque black; only the element's alpha hides it, and that is what the
  // clips move.
  fade.alpha = 0;
  Animator& fadeAnim = fade.EnsureAnimator();
  // The clip names speak of the screen, not of the panel: FadeOut raises the black panel from 0 to
  // 1, FadeIn takes it away again.
  fadeAnim.clips["FadeOut"].tweens = {{TweenProperty::Alpha, 0, 1, 1.0f, 0}};
  fadeAnim.clips["FadeIn"].tweens = {{TweenProperty::Alpha, 1, 0, 1.0f, 0}};
  // The second tween is delayed by the length of the first: black is reached at 0.5 s and the
  // screen is clear again at 1 s.
  fadeAnim.clips["FadeEffect"].tweens = {{TweenProperty::Alpha, 0, 1, 0.5f, 0},
                                         {TweenProperty::Alpha, 1, 0, 0.5f, 0.5f}};

  // The error panel: child 0 is its window, whose child 3 is the single button back to the library.
  // It says in Russian what failed; the technical message waits under "Подробнее".
  Element& error = AddModalBackdrop(root, "ErrorPanel", kBackdrop);
  // Positions are relative to the parent: the title starts 40 in and is 820 wide, which leaves 40
  // free on the right of the 900 wide window.
  Element& window = AddPanel(error, "Window", {90, 620}, {900, 680}, kWindow);
  ErrorPanel& wording = window.AddComponent<ErrorPanel>();
  wording.window = &window;
  // 52: the longest title ("Картинка не загрузилась") on one line of the window's width.
  wording.title = &AddLabel(window, "Title", "Нет соединения", {40, 40}, {820, 100}, 52, kInk, TextAlign::Center, true);
  wording.summary =
      &AddLabel(window, "Summary", "", {50, 160}, {800, 200}, 40, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
  wording.divider = &AddPanel(window, "Divider", {50, 470}, {800, 4}, {0.85f, 0.75f, 0.85f, 1});
  // Title, Summary and Divider take indexes 0 to 2, which makes this button child 3. Another child
  // added before it would break the lookup by index, so the toggle is added after it although it
  // stands higher in the window.
  wording.button = &AddButton(window, "BackButton", "В библиотеку", {150, 510}, {600, 120}, 46, kAccent);
  ErrorPanel* wordingPtr = &wording;
  wording.toggle = &AddButton(window, "ErrorDetailsToggle", "Подробнее", {250, 375}, {400, 76}, 34, kQuiet,
                              [wordingPtr] { wordingPtr->ToggleDetails(); });
  // Starts at the divider's height and runs across the button's area (510 to 630), so it has to be
  // hidden while the short wording is shown.
  Element& message = AddLabel(window, "Message", "", {50, 470}, {800, 250}, 26, {0.3f, 0.3f, 0.3f, 1}, TextAlign::Left);
  wording.details = &message;
  message.SetActive(false);
  // Escape does what its one button does (the panel sets that button's action when it opens).
  Element* errorButton = wording.button;
  error.onBack = [errorButton] { errorButton->button->Click(); };
  error.SetActive(false);

  // The low-star panel: opening a closed series needs a star.
  Element& lowStar = AddModalBackdrop(root, "LowStarPanel", kBackdrop);
  Element& starWindow = AddPanel(lowStar, "Window", {90, 560}, {900, 800}, kWindow);
  AddLabel(starWindow, "Message", "Чтобы открыть серию, нужна звезда", {40, 60}, {820, 260}, 52, kInk,
           TextAlign::Center);
  // The callbacks hold a reference to the component on the root, not to a local, so they stay
  // valid after this function returns.
  AddButton(starWindow, "LowStarShopButton", "В магазин", {200, 340}, {500, 120}, 48, kAccent,
            [&helper] { helper.ShopBttn(); });
  AddButton(starWindow, "CloseButton", "Закрыть", {200, 480}, {500, 120}, 48, kQuiet,
            [&helper] { helper.CloseLowHeartBttn(); });
  // Shown on the reader only: on the library it would just close the panel, as "Закрыть" does.
  helper.lowStarBackButton = &AddButton(starWindow, "LowStarBackButton", "В библиотеку", {200, 620}, {500, 120}, 48,
                                        kQuiet, [&helper] { helper.BackMenuBttn(); });
  // Goes through the helper instead of just hiding the panel, because closing must also drop a
  // pending restart.
  lowStar.onBack = [&helper] { helper.CloseLowHeartBttn(); };
  lowStar.SetActive(false);

  // Opening a series that takes a star: asked first, unless the settings say not to.
  Element& confirm = AddModalBackdrop(root, "StarConfirmPanel", kBackdrop);
  Element& confirmWindow = AddPanel(confirm, "Window", {90, 640}, {900, 640}, kWindow);
  AddLabel(confirmWindow, "Title", "Открыть серию?", {40, 50}, {820, 100}, 60, kInk, TextAlign::Center, true);
  helper.starConfirmText =
      &AddLabel(confirmWindow, "Message", "", {50, 170}, {800, 160}, 44, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
  // The two buttons share the 900 width evenly: 80 to 440 and 460 to 820, with 80 left at each
  // side.
  AddButton(confirmWindow, "StarConfirmOpen", "Открыть", {80, 360}, {360, 120}, 48, kAccent,
            [&helper] { helper.ConfirmStar(); });
  AddButton(confirmWindow, "StarConfirmCancel", "Отмена", {460, 360}, {360, 120}, 48, kQuiet,
            [&helper] { helper.CancelStar(); });
  // The setting is kept under LoadingHelper::kStarConfirmKey, where "1" skips this question.
  AddLabel(confirmWindow, "Hint", "Этот вопрос можно отключить в настройках", {40, 520}, {820, 60}, 30,
           {0.45f, 0.35f, 0.5f, 1}, TextAlign::Center);
  // Escape counts as the refusal, so leaving the question this way spends no star.
  confirm.onBack = [&helper] { helper.CancelStar(); };

  // Before a restart: it erases the series' progress.
  Element& restart = AddModalBackdrop(root, "RestartConfirmPanel", kBackdrop);
  Element& restartWindow = AddPanel(restart, "Window", {90, 640}, {900, 560}, kWindow);
  // The wording set here is for a single series. Both labels are kept in fields because AskRestart
  // also serves whole seasons.
  helper.restartConfirmTitle = &AddLabel(restartWindow, "Title", "Перезапустить серию?", {40, 50}, {820, 100}, 56, kInk,
                                         TextAlign::Center, true);
  helper.restartConfirmText = &AddLabel(restartWindow, "Message", "Прогресс серии будет сброшен", {50, 170}, {800, 140},
                                        44, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
  AddButton(restartWindow, "RestartConfirmOk", "Перезапустить", {80, 360}, {360, 120}, 40, kAccent,
            [&helper] { helper.ConfirmRestart(); });
  AddButton(restartWindow, "RestartConfirmCancel", "Отмена", {460, 360}, {360, 120}, 40, kQuiet,
            [&helper] { helper.CancelRestart(); });
  restart.onBack = [&helper] { helper.CancelRestart(); };
  restart.SetActive(false);
  helper.restartConfirmPanel = &restart;
  confirm.SetActive(false);
  helper.starConfirmPanel = &confirm;

  helper.Loading = &loading;
  helper.animatorLoading = &loadingAnim;
  // Found by name because the label's reference was not kept; the name must stay the same as in
  // the AddLabel call above.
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
  // This is the hidden details label, not the summary: text the helper writes here shows only once
  // the details are opened.
  helper.messageErrorReward = &message;
  helper.lowStarPanel = &lowStar;
  return helper;
}

namespace {

// Registers a factory that makes an element called `name` carrying one Record component. A
// template already registered under that name is kept, so the stage's own version wins and a
// repeated call changes nothing.
template <class Record>
void RegisterRecordTemplate(const std::string& name) {
  auto& rt = Runtime::Current();
  if (rt.HasTemplate(name)) return;
  // `name` is captured by value: the callers pass literals, so the parameter refers to a temporary
  // string that is gone long before the factory runs.
  rt.RegisterTemplate(name, [name](Element& parent) -> Element& {
    Element& e = parent.AddChild(name);
    e.AddComponent<Record>();
    return e;
  });
}

}  // namespace

void BuildPicturePreloaders(Element& parent) {
  // These names must match the default prefab names in PictureShelves, through which the stage
  // names the template for each kind of record.
  RegisterRecordTemplate<BackgroundTexture>("BackgroundRecord");
  RegisterRecordTemplate<ItemPrefab>("ItemRecord");
  RegisterRecordTemplate<StatPrefab>("StatRecord");
  Element& root = parent.AddChild("Preloaders");
  // The three preloaders share this element but not a download worker: each has its own, held in
  // its own field.
  root.AddComponent<BackgroundHelper>();
  root.AddComponent<ItemHelper>();
  root.AddComponent<StatHelper>();
}

}  // namespace fw
