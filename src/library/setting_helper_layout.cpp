/*
 * Builds the settings page: a panel carrying a SettingHelper, six option rows, the identifier with
 * its copy button, and a support button with a hidden address panel. BuildSettingsPanel calls
 * AddSettingRow once per row; each call places its label and buttons by the number of rows already
 * in helper.choices, and a press goes back through helper.Choose. The helper is handed plain
 * pointers to the elements it later fills or shows, so these must stay on the page as long as it
 * uses them.
 */
#include <algorithm>
#include <utility>

#include "assets/loading_helper.h"
#include "library/setting_helper.h"
#include "platform/display.h"
#include "platform/layout.h"
#include "platform/prefs.h"
#include "platform/runtime.h"

namespace fw {

namespace {

const Color kInk{0.3f, 0.12f, 0.35f, 1};
const Color kQuiet{0.45f, 0.35f, 0.5f, 1};
const Color kAccent{0.74f, 0.2f, 0.36f, 1};

// The rows' column: labels on the left, the options on the right.
constexpr float kRowsTop = 370;
// Rows 105 high at a step of 125 leave 20 between neighbours.
constexpr float kRowStep = 125;
constexpr float kRowHeight = 105;
// The options end at 460 + 560 = 1020, the same right edge as the titles and page buttons (60 +
// 960).
constexpr float kOptionsLeft = 460;
constexpr float kOptionsWidth = 560;
constexpr float kOptionGap = 12;
// Six rows fit above the identifier.
constexpr float kSupportTop = kRowsTop + 6 * kRowStep + 20;

Element& PageButton(Element& parent, const std::string& name, const std::string& text, Vec2 position,
                    std::function<void()> action) {
  return AddButton(parent, name, text, position, {960, 110}, 46, kAccent, std::move(action));
}

}  // namespace

SettingChoice& AddSettingRow(SettingHelper& helper, const std::string& name, const std::string& label,
                             const std::vector<std::string>& options, const char* key, int fallback) {
  Element& page = helper.element();
  // The count before the new row is added becomes its index, which the buttons pass to Choose, so
  // rows must keep their places in choices.
  const std::size_t row = helper.choices.size();
  // Row 5 starts at 370 + 5 * 125 = 995 and ends at 1100. A row 6 would start at 1120 and run into
  // the support title at 1140, so kSupportTop has to grow with the rows.
  const float y = kRowsTop + static_cast<float>(row) * kRowStep;
  // One line stands in the middle of the row; a longer label takes two.
  std::size_t letters = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "Контрастные
  // панели" has 18 and stays on one line, though it takes 35 bytes.
  for (char c : label) letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const bool twoLines = letters > 18;
  AddLabel(page, name + "Label", label, {60, y}, {kOptionsLeft - 70, kRowHeight}, 32, kInk, TextAlign::Left)
      .EnsureText()
      .marginTop = twoLines ? 10 : (kRowHeight - 40) / 2;
  // This reference, also the one returned, holds until the next row is added: growing the vector
  // may move its elements. That is why the button handlers below keep the row's index instead.
  SettingChoice& choice = helper.choices.emplace_back();
  choice.key = key;
  choice.fallback = fallback;
  // At least 1, so that an empty option list does not divide by zero.
  const float count = static_cast<float>(std::max<std::size_t>(1, options.size()));
  // Three options get (560 - 24) / 3, about 178.7 each; four get 131.
  const float width = (kOptionsWidth - kOptionGap * (count - 1)) / count;
  // A long word ("Медленно") in a narrow option takes smaller letters, so it stays whole in bold
  // when chosen.
  std::size_t longest = 0;
  for (const std::string& o : options) {
    std::size_t n = 0;
    for (char c : o) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    longest = std::max(longest, n);
  }
  // A letter is reckoned at 0.68 of the font size. "Медленно" needs 8 * 32 * 0.68 = 174, more than
  // the 162.7 left of 178.7 after 16 of padding, so its row uses 28.
  const float optionFont = static_cast<float>(longest) * 32 * 0.68f > width - 16 ? 28 : 32;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const float x = kOptionsLeft + static_cast<float>(i) * (width + kOptionGap);
    const int option = static_cast<int>(i);
    Element& button = AddButton(page, name + std::to_string(i), options[i], {x, y}, {width, kRowHeight}, optionFont,
                                SettingHelper::kOptionOff, [&helper, row, option] { helper.Choose(row, option); });
    choice.options.push_back(&button);
  }
  // Marks the new row's stored option at once, without waiting for a change in the store.
  helper.ShowChoices();
  return choice;
}

SettingHelper& BuildSettingsPanel(Element& parent) {
  Element& settings = AddPanel(parent, "SettingsPanel", {0, 0}, {kReferenceSize.x, 1790}, {0.96f, 0.93f, 0.97f, 1});
  settings.pointer.emplace().blocksPointer = true;
  // The helper sits on the panel itself, so helper.element() in AddSettingRow is this page.
  SettingHelper& helper = settings.AddComponent<SettingHelper>();
  AddLabel(settings, "Title", "Настройки", {60, 130}, {960, 120}, 80, kInk, TextAlign::Left);
  AddLabel(settings, "ReadingTitle", "Чтение", {60, 290}, {960, 60}, 36, kQuiet, TextAlign::Left, true);

  // The text size: the letters drawn at each size.
  SettingChoice& size = AddSettingRow(helper, "TextSize", "Размер текста", {"Аа", "Аа", "Аа"}, ReadingPrefs::kTextSize);
  // Replaces the font size chosen by AddSettingRow; kTextScales needs an entry for each option
  // listed above.
  for (std::size_t i = 0; i < size.options.size(); ++i)
    if (Element* label = size.options[i]->Child(0)) label->EnsureText().fontSize = 34 * ReadingPrefs::kTextScales[i];
  AddSettingRow(helper, "TextSpeed", "Скорость текста", {"Сразу", "Обычно", "Медленно"}, ReadingPrefs::kTextSpeed);
  AddSettingRow(helper, "AutoAdvance", "Автопролистывание", {"Выкл", "2 с", "4 с", "7 с"}, ReadingPrefs::kAutoAdvance);
  AddSettingRow(helper, "HighContrast", "Контрастные панели", {"Выкл", "Вкл"}, ReadingPrefs::kHighContrast);
  SettingChoice& full = AddSettingRow(helper, "FullScreen", "Полный экран", {"Выкл", "Вкл"}, ReadingPrefs::kFullScreen);
  // Set before the next AddSettingRow call, while the reference still holds. Option 1 is "Вкл";
  // without a display service nothing is switched.
  full.onChosen = [](int option) {
    if (Display* display = Runtime::Current().services.display) display->SetFullScreen(option == 1);
  };
  // Opening a series that takes a star asks first unless this says not to.
  AddSettingRow(helper, "StarConfirm", "Спрашивать перед тратой звезды", {"Да", "Нет"}, LoadingHelper::kStarConfirmKey);

  AddLabel(settings, "SupportTitle", "Поддержка", {60, kSupportTop}, {960, 60}, 36, kQuiet, TextAlign::Left, true);
  helper.idPlayer = &AddLabel(settings, "IdPlayer", "", {60, kSupportTop + 70}, {960, 70}, 40, kInk, TextAlign::Left);
  PageButton(settings, "CopyIdButton", "Скопировать ID", {60, kSupportTop + 150}, [&helper] { helper.CopyDeviceID(); });
  // Fits between the two buttons: it spans 1402 to 1432, the copy button ends at 1400 and the
  // support button starts at 1440.
  helper.copiedText = &AddLabel(settings, "CopiedText", "ID скопирован", {60, kSupportTop + 262}, {960, 30}, 28,
                                {0.1f, 0.42f, 0.2f, 1}, TextAlign::Center);
  helper.copiedText->SetActive(false);
  PageButton(settings, "SupportButton", "Написать в поддержку", {60, kSupportTop + 300},
             [&helper] { helper.SendEmail(); });

  // The address, for when no mail program opened: read it or copy it.
  Element& support = AddModalBackdrop(settings, "SupportMailPanel");
  Element& window = AddPanel(support, "Window", {90, 620}, {900, 660}, {0.98f, 0.95f, 0.97f, 1});
  AddLabel(window, "Title", "Напиши нам", {40, 40}, {820, 90}, 56, kInk, TextAlign::Center, true);
  AddLabel(window, "Hint", "Если почта не открылась, вот наш адрес:", {40, 150}, {820, 60}, 34, kInk,
           TextAlign::Center);
  helper.supportAddress =
      &AddLabel(window, "SupportAddress", "", {40, 230}, {820, 80}, 42, kInk, TextAlign::Center, true);
  AddButton(window, "SupportCopyButton", "Скопировать адрес", {150, 340}, {600, 110}, 40, kAccent,
            [&helper] { helper.CopySupportAddress(); });
  AddLabel(window, "SupportCopied", "Адрес скопирован", {40, 460}, {820, 50}, 30, {0.1f, 0.42f, 0.2f, 1},
           TextAlign::Center)
      .SetActive(false);
  Element* supportPtr = &support;
  // Shared by the close button and the back action. It also hides the "copied" note, found by its
  // element name, so the panel does not reopen with a note from last time.
  auto closeSupport = [supportPtr] {
    supportPtr->SetActive(false);
    if (Element* note = supportPtr->FindDescendant("SupportCopied")) note->SetActive(false);
  };
  AddButton(window, "SupportCloseButton", "Закрыть", {250, 530}, {400, 100}, 40, kQuiet, closeSupport);
  support.onBack = closeSupport;
  support.SetActive(false);
  helper.supportPanel = &support;
  return helper;
}

}  // namespace fw
