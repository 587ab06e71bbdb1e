#include "dialogue/dialogue_layout.h"

#include "dialogue/button_choise.h"
#include "dialogue/name_entry.h"
#include "dialogue/print_show.h"
#include "dialogue/say_dialog.h"
#include "dialogue/stat_show.h"
#include "dialogue/stats.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "state/currency_icons.h"
#include "state/player_data_helper.h"
#include "state/state_layout.h"
#include "story/story_tale.h"

namespace fw {

namespace {

const Color kPanel{0.12f, 0.08f, 0.16f, 0.85f};
const Color kInk{0.15f, 0.08f, 0.15f, 1};
const Color kWhite{1, 1, 1, 1};

Element& MakeChoiceButton(Element& parent) {
  Element& b = AddBox(parent, "Choice" + std::to_string(parent.ChildCount() + 1), {0, 0, 900, 200});
  b.EnsureButton();
  Element& background = AddPanel(b, "Background", {0, 0, 900, 200}, kWhite);
  AddPanel(background, "Shadow", {8, 8, 900, 200}, {181 / 255.0f, 44 / 255.0f, 107 / 255.0f, 0.5f});
  Element& answer = AddLabel(b, "Answer", "", {40, 30, 820, 140}, 42, kInk, TextAlign::Center);
  Element& cost = AddPanel(b, "Cost", {700, 50, 180, 100}, {0.9f, 0.2f, 0.4f, 1});
  // The price in hearts: the number and the heart beside it.
  Element& costText = AddLabel(cost, "CostText", "", {0, 10, 110, 80}, 44, kWhite, TextAlign::Right, true);
  AddPanel(cost, "CostHeart", {118, 22, 56, 56}, kWhite).picture->image = HeartIcon();
  cost.SetActive(false);
  auto& choice = b.AddComponent<ButtonChoise>();
  choice.imageBttn = &background;
  choice.AnswerText = &answer;
  choice.Cost = &cost;
  choice.CostText = &costText;
  b.button->AddListener([&choice] { choice.OnClickButton(); });
  b.SetActive(false);
  return b;
}

// Stacked by the number of notices already there, 120 apart: the third starts at y 240.
// SayDialog::StatsShow fades children 0, 1 and 2 as background, icon and text, so they keep this
// order; they start transparent and the fade brings them in.
Element& MakeStatNotice(Element& parent) {
  const float y = static_cast<float>(parent.ChildCount()) * 120;
  Element& n = AddBox(parent, "StatNotice", {0, y, 800, 110});
  AddPanel(n, "Background", {0, 0, 800, 110}, {1, 1, 1, 0});
  AddPanel(n, "Icon", {20, 15, 80, 80}, {1, 1, 1, 0});
  Element& text = AddLabel(n, "Text", "", {120, 25, 660, 60}, 40, {kInk.r, kInk.g, kInk.b, 0});
  (void)text;
  n.AddComponent<StatShow>();
  return n;
}

// Rows are 100 high on a pitch of 110, which leaves a gap of 10 between neighbours.
Element& MakeStatEntry(Element& parent) {
  const float y = static_cast<float>(parent.ChildCount()) * 110;
  Element& e = AddBox(parent, "StatEntry", {0, y, 860, 100});
  AddPanel(e, "Icon", {10, 10, 80, 80}, kWhite);
  AddLabel(e, "Name", "", {110, 20, 560, 60}, 40, kInk);
  AddPanel(e, "Separator", {110, 96, 740, 2}, {0, 0, 0, 0.2f});
  AddLabel(e, "Value", "", {700, 20, 140, 60}, 40, kInk, TextAlign::Right, true);
  return e;
}

}  // namespace

void RegisterDialogueTemplates() {
  auto& rt = Runtime::Current();
  rt.RegisterTemplate("ChoiceButton", MakeChoiceButton);
  rt.RegisterTemplate("StatNotice", MakeStatNotice);
  rt.RegisterTemplate("StatEntry", MakeStatEntry);
}

DialogueLayer BuildDialogueLayer(Element& parent, int choiceButtons) {
  RegisterDialogueTemplates();
  auto& rt = Runtime::Current();
  Element& root = AddBox(parent, "DialogueLayer", {0, 0, 1080, 1920});
  auto& say = root.AddComponent<SayDialog>();

  Element& title = AddLabel(root, "Title", "", {40, 260, 1000, 120}, 64, kWhite, TextAlign::Center, true);
  title.EnsurePicture().color = {kPanel.r, kPanel.g, kPanel.b, 0};
  say.componentTitle = &title;

  Element& author = AddPanel(root, "PanelAuthor", {40, 1460, 1000, 400}, kPanel);
  say.panelDialogAuthor = &author;
  say.textAuthor = &AddLabel(author, "TextAuthor", "", {40, 40, 920, 320}, 44, kWhite);

  Element& hero = AddPanel(root, "PanelHero", {40, 1460, 1000, 400}, kPanel);
  say.panelDialogHero = &hero;
  say.characterNameHero =
      &AddLabel(hero, "NameHero", "", {40, 20, 920, 70}, 46, {1, 0.8f, 0.5f, 1}, TextAlign::Left, true);
  say.textHero = &AddLabel(hero, "TextHero", "", {40, 100, 920, 280}, 44, kWhite);

  Element& gg = AddPanel(root, "PanelGG", {40, 1460, 1000, 400}, {0.35f, 0.1f, 0.25f, 0.85f});
  say.panelDialogGG = &gg;
  say.characterNameGG =
      &AddLabel(gg, "NameGG", "", {40, 20, 920, 70}, 46, {1, 0.75f, 0.85f, 1}, TextAlign::Right, true);
  say.textGG = &AddLabel(gg, "TextGG", "", {40, 100, 920, 280}, 44, kWhite, TextAlign::Right);

  // The print note: one object reused for every note. It stands under the item's plate (item steps
  // often print one) and above the text panels, so it covers neither.
  Element& print = AddBox(root, "PrintNote", {90, 1275, 900, 170});
  say.imagePrint = &AddPanel(print, "PrintPlate", {0, 0, 900, 170}, {1, 1, 1, 0});
  say.textPrint = &AddLabel(print, "PrintText", "", {30, 15, 840, 140}, 40, {0, 0, 0, 0}, TextAlign::Center);
  print.AddComponent<PrintShow>().sayDialog = &say;
  say.printObject = &print;

  Element& statHolder = AddBox(root, "StatHolder", {140, 160, 800, 600});
  say.statHolder = &statHolder;

  Element& strip = AddBox(root, "StatStrip", {40, 160, 600, 100});
  say.imageStats = &AddPanel(strip, "ImageStats", {0, 0, 600, 100}, kPanel);
  say.statIcon = &AddPanel(strip, "StatIcon", {10, 10, 80, 80}, kWhite);
  say.textStats = &AddLabel(strip, "TextStats", "", {110, 20, 480, 60}, 40, kWhite);
  strip.SetActive(false);

  Element& choices = AddBox(root, "Choices", {90, 700, 900, 1200});
  for (int i = 0; i < choiceButtons; ++i)
    if (Element* b = rt.Instantiate("ChoiceButton", choices)) say.ActionChoise.push_back(b);

  PlayerDataHelper& currency = BuildCurrencyLabels(root);
  say.scoreUI = &currency.element();

  // Not enough hearts: the shortfall, and the ways to hearts ("ShortfallWays": the screen adds the
  // shop's and the video's buttons there).
  Element& shop = AddPanel(root, "ShopPanel", {90, 500, 900, 900}, {0.2f, 0.1f, 0.2f, 1});
  shop.pointer.emplace().blocksPointer = true;
  AddLabel(shop, "ShopTitle", "Не хватает сердец", {40, 60, 820, 100}, 56, kWhite, TextAlign::Center, true);
  say.shopMessage = &AddLabel(shop, "ShopMessage", "", {60, 190, 780, 360}, 44, kWhite, TextAlign::Center);
  AddBox(shop, "ShortfallWays", {60, 580, 780, 120});
  Element& shopClose = AddLabel(shop, "ShopClose", "", {300, 760, 300, 100}, 44, kWhite, TextAlign::Center, true);
  shopClose.EnsureText().text = "Закрыть";
  shopClose.EnsureButton().AddListener([&shop] { shop.SetActive(false); });
  shop.onBack = [&shop] { shop.SetActive(false); };
  say.shopPanel = &shop;

  Element& namePanel = AddPanel(root, "EnterNamePanel", {90, 700, 900, 500}, {0.2f, 0.1f, 0.2f, 0.95f});
  AddLabel(namePanel, "NamePrompt", "Как тебя зовут?", {60, 30, 780, 80}, 50, kWhite, TextAlign::Center, true);
  Element& input = AddPanel(namePanel, "NameInput", {60, 130, 780, 120}, kWhite);
  input.input.emplace().characterLimit = NameEntry::kMaxLetters;
  input.input->takesStrayTyping = true;
  // The field draws its text and its hint itself, inset from its edges.
  Text& typed = input.EnsureText();
  typed.fontSize = 44;
  typed.color = kInk;
  typed.marginLeft = typed.marginRight = 28;
  typed.marginTop = 32;
  AddBox(input, "TextArea", {20, 10, 740, 100});
  AddLabel(input, "Text", "", {20, 30, 740, 60}, 44, kInk);
  // Kept for the hint's text only: the field already shows the hint.
  AddLabel(input, "Placeholder", "", {20, 30, 740, 60}, 44, {0.5f, 0.5f, 0.5f, 1}).SetActive(false);
  Element& counter =
      AddLabel(namePanel, "NameCount", "", {60, 260, 780, 50}, 32, {0.85f, 0.75f, 0.85f, 1}, TextAlign::Right);
  const Color confirmColor{0.9f, 0.2f, 0.4f, 1};
  Element& confirm = AddPanel(namePanel, "NameConfirm", {300, 340, 300, 120}, confirmColor);
  confirm.EnsureText().text = "OK";
  confirm.text->align = TextAlign::Center;
  confirm.text->color = kWhite;
  auto confirmName = [&say, &input] {
    if (say.storyTale && input.input && NameEntry::Acceptable(input.input->text)) say.storyTale->EndEnterName();
  };
  confirm.EnsureButton().AddListener(confirmName);
  input.input->onSubmit = [confirmName](const std::string&) { confirmName(); };
  confirm.picture->color = {0.45f, 0.35f, 0.45f, 1};
  auto& rules = namePanel.AddComponent<NameEntry>();
  rules.field = &input;
  rules.confirm = &confirm;
  rules.counter = &counter;
  rules.enabledColor = confirmColor;
  rules.disabledColor = confirm.picture->color;
  namePanel.SetActive(false);
  say.enterNamePanel = &namePanel;
  say.inputField = &input;

  Element& end = AddPanel(root, "EndPanel", {90, 700, 900, 500}, {0.2f, 0.1f, 0.2f, 0.95f});
  end.EnsureButton().AddListener([&say] { say.EndSeria(); });
  end.SetActive(false);
  say.endPanel = &end;

  // The stats panel: child 0 title, child 1 close, child 2's child 0 the list.
  Element& statsButton = AddPanel(root, "StatsButton", {960, 160, 90, 90}, {0.62f, 0.12f, 0.3f, 0.95f});
  statsButton.EnsureButton();
  AddLabel(statsButton, "Label", "★", {0, 0, 90, 90}, 48, kWhite, TextAlign::Center);
  Element& statsPanel = AddPanel(root, "StatsPanel", {60, 200, 960, 1500}, {1, 1, 1, 1});
  AddLabel(statsPanel, "StatsTitle", "", {40, 30, 880, 90}, 56, kInk, TextAlign::Center, true);
  Element& close = AddLabel(statsPanel, "StatsClose", "", {860, 20, 80, 80}, 50, kInk, TextAlign::Center);
  close.EnsureText().text = "×";
  Element& scroll = AddBox(statsPanel, "StatsScroll", {40, 150, 880, 1300});
  scroll.scroll.emplace().horizontal = false;
  AddBox(scroll, "StatsList", {0, 0, 880, 1300});
  auto& stats = statsPanel.AddComponent<Stats>();
  stats.statContentHolder = &statsPanel;
  stats.statPanel = &statsPanel;
  statsButton.button->AddListener([&stats] { stats.OnStatClick(); });
  close.EnsureButton().AddListener([&stats] { stats.OnButtonClick(); });
  statsPanel.onBack = [&stats] { stats.OnButtonClick(); };
  statsPanel.SetActive(false);

  return {&root, &say, &stats, &currency};
}

}  // namespace fw
