/*
 * Runs the settings page: it paints the rows of choices, stores what the player picks, and offers
 * the device id and the support address for copying or mailing. The preference store is the source
 * of truth for choices. Choose writes to it, ShowChoices repaints from it and remembers its
 * revision, and Update repaints when that revision has moved on, which also catches changes made
 * elsewhere.
 */
#include "library/setting_helper.h"

#include "platform/device.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"

namespace fw {

// Both parts are inserted verbatim, without URL escaping.
std::string SettingHelper::MailLink(const std::string& address, const std::string& deviceId) {
  return "mailto:" + address + "?subject=FablewickSupport&body=DeviceId:" + deviceId;
}

void SettingHelper::Start() {
  Runtime& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  // An address already set on the component wins over the one in the settings.
  if (supportMail.empty())
    if (Settings* settings = rt.services.settings) supportMail = settings->Get(Settings::kSupportMail);
  if (parseJson) PrintDeviceID("ID: " + parseJson->deviceID);
  ShowChoices();
}

void SettingHelper::Update(float /*dt*/) {
  PreferenceStore* prefs = Runtime::Current().services.prefs;
  if (prefs && prefs->revision() != shownRevision_) ShowChoices();
}

int SettingHelper::Chosen(std::size_t row) const {
  if (row >= choices.size()) return 0;
  const SettingChoice& choice = choices[row];
  return ReadingPrefs::Choice(Runtime::Current().services.prefs, choice.key.c_str(),
                              static_cast<int>(choice.options.size()), choice.fallback);
}

// Ignores a row or option outside the lists; with three options, 0 to 2 are accepted. The callback
// runs last, so it finds the choice already stored and painted.
void SettingHelper::Choose(std::size_t row, int option) {
  if (row >= choices.size() || option < 0 || option >= static_cast<int>(choices[row].options.size())) return;
  SettingChoice& choice = choices[row];
  if (PreferenceStore* prefs = Runtime::Current().services.prefs)
    prefs->SetString(choice.key, std::to_string(option));
  else
    choice.fallback = option;  // nowhere to keep it: shown for as long as the page lives
  ShowChoices();
  if (choice.onChosen) choice.onChosen(option);
}

void SettingHelper::ShowChoices() {
  // Recording the revision here keeps Update from repainting again for a change that is already on
  // screen.
  if (PreferenceStore* prefs = Runtime::Current().services.prefs) shownRevision_ = prefs->revision();
  for (std::size_t row = 0; row < choices.size(); ++row) {
    const int chosen = Chosen(row);
    for (std::size_t i = 0; i < choices[row].options.size(); ++i) {
      Element* option = choices[row].options[i];
      // A null option is skipped but keeps its index: with the middle one of three missing, choice
      // 2 still lights the last.
      if (!option) continue;
      const bool on = static_cast<int>(i) == chosen;
      option->EnsurePicture().color = on ? kOptionOn : kOptionOff;
      if (Element* label = option->Child(0)) {
        Text& text = label->EnsureText();
        text.color = on ? Color{1, 1, 1, 1} : Color{0.3f, 0.12f, 0.35f, 1};
        text.bold = on;
      }
    }
  }
}

void SettingHelper::PrintDeviceID(const std::string& idPrint) {
  if (!idPlayer) return;
  idPlayer->EnsureText().text = idPrint;
}

// Does nothing without both the server client, which holds the id, and the device.
void SettingHelper::CopyDeviceID() {
  Device* device = Runtime::Current().services.device;
  if (!parseJson || !device) return;
  device->SetClipboard(parseJson->deviceID);
  if (device->Platform() == "Android") device->ShowToast("Copied to clipboard");
  // A short confirmation on every platform.
  if (copiedText) {
    copiedText->SetActive(true);
    StopRoutine(hiding_);  // a second tap shows it for the full time again
    hiding_ = StartRoutine(HideCopied());
  }
}

Routine SettingHelper::HideCopied() {
  co_await WaitSeconds(kCopiedSeconds);
  if (copiedText) copiedText->SetActive(false);
}

// The panel with the written address opens regardless of what came of the mail link, and the id in
// the mail is empty when there is no server client.
void SettingHelper::SendEmail() {
  Device* device = Runtime::Current().services.device;
  if (!device) return;
  device->OpenUrl(MailLink(supportMail, parseJson ? parseJson->deviceID : ""));
  if (supportAddress) supportAddress->EnsureText().text = supportMail;
  if (supportPanel) supportPanel->SetActive(true);
}

void SettingHelper::CopySupportAddress() {
  Device* device = Runtime::Current().services.device;
  if (!device) return;
  device->SetClipboard(supportMail);
  // The note is looked up by name inside the panel, so the layout must keep calling it
  // "SupportCopied".
  if (supportPanel)
    if (Element* note = supportPanel->FindDescendant("SupportCopied")) note->SetActive(true);
}

void SettingHelper::LoadLink(const std::string& link) {
  if (Device* device = Runtime::Current().services.device) device->OpenUrl(link);
}

}  // namespace fw
