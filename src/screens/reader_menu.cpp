#include "screens/reader_menu.h"

#include <string>

#include "assets/loading_helper.h"
#include "dialogue/say_dialog.h"
#include "dialogue/stats.h"
#include "library/main_menu.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "story/story_tale.h"
#include "wire/list_story.h"

namespace fw {

namespace {

const Color kWindow{0.96f, 0.93f, 0.97f, 1};
const Color kInk{0.15f, 0.08f, 0.15f, 1};
const Color kAccent{0.86f, 0.3f, 0.45f, 1};
const Color kQuiet{0.55f, 0.45f, 0.6f, 1};

bool Shown(const Element* e) { return e && e->ActiveInHierarchy(); }

}  // namespace

void ReaderMenu::Start() {
  auto& rt = Runtime::Current();
  narrative_ = rt.FindObjectOfType<Narrative>();
  say_ = rt.FindObjectOfType<SayDialog>();
  story_ = rt.FindObjectOfType<StoryTale>();
  parseJson_ = rt.FindObjectOfType<ParseJson>();
  if (!stats) stats = rt.FindObjectOfType<Stats>();
  if (!mainMenu) mainMenu = rt.FindObjectOfType<MainMenu>();
  if (!settingsPanel && mainMenu) settingsPanel = mainMenu->settingsPanel;
}

bool ReaderMenu::IsOpen() const { return Shown(menu); }

void ReaderMenu::Open() {
  if (menu && !leaving_) menu->SetActive(true);
}

void ReaderMenu::Close() {
  if (menu) menu->SetActive(false);
}

void ReaderMenu::OpenStats() {
  Close();
  if (stats) {
    stats->CreateStats();  // the values as they are now
    stats->OnStatClick();
  }
}

void ReaderMenu::OpenSettings() {
  Close();
  if (mainMenu)
    mainMenu->Settings();
  else if (settingsPanel)
    settingsPanel->SetActive(true);
}

void ReaderMenu::CloseSettings() {
  if (settingsPanel) settingsPanel->SetActive(false);
  if (mainMenu && mainMenu->mainPanel) mainMenu->mainPanel->SetActive(true);
}

void ReaderMenu::BackToLibrary() {
  if (leaving_) return;
  leaving_ = true;
  Close();
  // Steps are reported when they change something; the one shown is reported here too, so the
  // series opens again where the reader left it. The outbox keeps the report across the screen
  // change and sends it from the library's server client.
  if (story_ && story_->step && parseJson_ && story_->step->Type != kStepEnd)
    parseJson_->SaveStepsPost(story_->step->Id, story_->step->Type, 0, {});
  if (LoadingHelper* loading = LoadingHelper::Instance())
    loading->LoadMainMenu();
  else
    Runtime::Current().LoadScreen(LoadingHelper::kLibraryScreen);
}

bool ReaderMenu::Covered() const {
  if (leaving_ || IsOpen() || Shown(settingsPanel)) return true;
  if (stats && Shown(&stats->element())) return true;
  if (mainMenu && Shown(mainMenu->shopPanel)) return true;
  return say_ && Shown(say_->shopPanel);
}

bool ReaderMenu::Press(Element* button) {
  if (!Shown(button) || !button->button || !button->button->interactable) return false;
  button->button->Click();
  return true;
}

void ReaderMenu::Update(float /*dt*/) {
  // The full-screen panels (settings, shop) have their own way back; the menu button would sit
  // over their titles.
  const bool fullScreenPanel = Shown(settingsPanel) || (mainMenu && Shown(mainMenu->shopPanel));
  if (menuButton && menuButton->activeSelf() == fullScreenPanel) menuButton->SetActive(!fullScreenPanel);
  const Keyboard& keys = Runtime::Current().keyboard;
  if (keys.GetKeyDown("escape")) {
    if (IsOpen())
      Close();
    else if (Shown(settingsPanel))
      CloseSettings();
    else if (stats && Shown(&stats->element()))
      stats->OnButtonClick();
    else if (mainMenu && Shown(mainMenu->shopPanel))
      mainMenu->Main();
    else
      Open();
    return;
  }
  if (Covered()) return;
  if (keys.GetKeyDown("space") || keys.GetKeyDown("return") || keys.GetKeyDown("right")) {
    if (narrative_ && Press(narrative_->PlayStoryButton())) return;
  }
  if (!say_) return;
  for (int i = 1; i <= kChoiceKeys; ++i) {
    if (!keys.GetKeyDown(std::to_string(i))) continue;
    if (static_cast<std::size_t>(i) <= say_->ActionChoise.size())
      Press(say_->ActionChoise[static_cast<std::size_t>(i - 1)]);
    return;
  }
}

ReaderMenu& BuildReaderMenu(Element& root, MainMenu* mainMenu, Stats* stats) {
  Element& host = root.AddChild("ReaderMenuHost");
  host.size = {1080, 1920};
  ReaderMenu& reader = host.AddComponent<ReaderMenu>();
  reader.mainMenu = mainMenu;
  reader.stats = stats;

  reader.menuButton = &AddButton(host, "ReaderMenuButton", "☰", {160, 40}, {100, 100}, 56, {0.3f, 0.15f, 0.3f, 0.85f},
                                 [&reader] { reader.Open(); });

  Element& backdrop = AddModalBackdrop(host, "ReaderMenu");
  Element& window = AddPanel(backdrop, "ReaderMenuWindow", {140, 560}, {800, 860}, kWindow);
  AddLabel(window, "Title", "Меню", {40, 40}, {720, 110}, 64, kInk, TextAlign::Center, true);
  AddButton(window, "MenuContinue", "Продолжить чтение", {80, 190}, {640, 120}, 46, kAccent,
            [&reader] { reader.Close(); });
  AddButton(window, "MenuStats", "Характеристики", {80, 340}, {640, 120}, 46, kAccent,
            [&reader] { reader.OpenStats(); });
  AddButton(window, "MenuSettings", "Настройки", {80, 490}, {640, 120}, 46, kAccent,
            [&reader] { reader.OpenSettings(); });
  AddButton(window, "MenuLibrary", "В библиотеку", {80, 660}, {640, 120}, 46, kQuiet,
            [&reader] { reader.BackToLibrary(); });
  backdrop.SetActive(false);
  reader.menu = &backdrop;

  if (mainMenu && mainMenu->settingsPanel) {
    reader.settingsPanel = mainMenu->settingsPanel;
    reader.settingsPanel->size.y = kReferenceSize.y;  // no menu bar under it here
    AddButton(*mainMenu->settingsPanel, "SettingsBack", "Назад", {60, 1620}, {960, 120}, 46, kQuiet,
              [&reader] { reader.CloseSettings(); });
  }
  return reader;
}

}  // namespace fw
