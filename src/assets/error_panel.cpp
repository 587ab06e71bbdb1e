/*
 * Turns a technical failure message into a title, a sentence for the player and a cleaned detail
 * that can be folded out. Show is the entry: it takes the wording from WordingFor and the detail
 * from Detail, closes the detail and lets Place lay the window out. ToggleDetails flips the open
 * state and calls Place again, so both paths share one layout.
 */
#include "assets/error_panel.h"

#include <cctype>

#include "platform/runtime.h"
#include "server/followups.h"

namespace fw {

namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The HTTP status after "Server: " or "Server : ", 0 when none is there.
int StatusIn(const std::string& message) {
  for (const char* key : {"Server: ", "Server : "}) {
    std::size_t at = message.find(key);
    // A key without a status behind it does not end the search; the next occurrence is tried.
    while (at != std::string::npos) {
      std::size_t p = at + std::char_traits<char>::length(key);
      // Exactly three digits count: "Server: 502" gives 502, while "Server: 5021" is passed over.
      if (p + 3 <= message.size() && std::isdigit(static_cast<unsigned char>(message[p])) &&
          std::isdigit(static_cast<unsigned char>(message[p + 1])) &&
          std::isdigit(static_cast<unsigned char>(message[p + 2])) &&
          (p + 3 == message.size() || !std::isdigit(static_cast<unsigned char>(message[p + 3]))))
        return std::stoi(message.substr(p, 3));
      at = message.find(key, at + 1);
    }
  }
  // The fallback needs a blank right after HTTP: "HTTP 404" gives 404, but "HTTP/1.1 404" does not
  // match.
  if (std::size_t at = message.find("HTTP "); at != std::string::npos && at + 8 <= message.size())
    if (std::isdigit(static_cast<unsigned char>(message[at + 5]))) return std::atoi(message.c_str() + at + 5);
  return 0;
}

}  // namespace

ErrorPanel::Wording ErrorPanel::WordingFor(const std::string& message) {
  const char* kRetry = "Проверь подключение к интернету и попробуй ещё раз.";
  const int status = StatusIn(message);
  // The order of the tests decides. A picture failure comes first, so it keeps its own wording
  // whatever status it carries; 402 and 403 must come before the general test for 400 and above,
  // and the connection words are reached only with a status below 400 or none.
  if (Has(message, "GetRemoteTexture"))
    return {"Картинка не загрузилась", std::string("Не удалось загрузить картинку истории. ") + kRetry};
  if (status == 402) return {"Нужна звезда", "Чтобы открыть эту серию, нужна звезда."};
  if (status == 403) return {"Серия недоступна", "Эта серия пока недоступна."};
  if (status >= 500) return {"Ошибка сервера", "На сервере что-то пошло не так. Попробуй ещё раз чуть позже."};
  if (status >= 400)
    return {"Сервер не принял запрос", "Попробуй ещё раз. Если не выйдет — напиши в поддержку из настроек."};
  if (Has(message, "isNetworkError:True") || Has(message, "Network") || Has(message, "resolve") ||
      Has(message, "connect") || Has(message, "timed out"))
    return {"Нет соединения", std::string("Не удалось связаться с сервером. ") + kRetry};
  return {"Что-то пошло не так", "Попробуй ещё раз. Если не выйдет — напиши в поддержку из настроек."};
}

// Makes one pass over the bytes, counting letters by their first UTF-8 byte, so a two-byte Russian
// letter counts once. Line breaks do not count as letters.
std::string ErrorPanel::Detail(const std::string& message) {
  std::string out;
  std::size_t letters = 0;
  int lines = 1;
  bool inTag = false;
  bool cut = false;
  for (std::size_t i = 0; i < message.size() && !cut; ++i) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    // Markup (a page or a picture's source sent instead of an answer) says nothing to a reader.
    if (c == '<' && i + 1 < message.size() &&
        (std::isalpha(static_cast<unsigned char>(message[i + 1])) || message[i + 1] == '/' || message[i + 1] == '?' ||
         message[i + 1] == '!')) {
      // A "<" followed by a blank, as in "a < b", stays in the text. Inside a tag everything is
      // dropped, line breaks too, and a tag that never closes swallows the rest of the message.
      inTag = true;
      continue;
    }
    if (inTag) {
      if (c == '>') {
        inTag = false;
        // Keeps the words around a tag apart: "<b>one</b>two" becomes "one two".
        if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      }
      continue;
    }
    if (c == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (out.empty() || out.back() == '\n') continue;  // no empty lines
      // The count starts at 1, so seven lines fit and the break that would open an eighth ends the
      // pass.
      if (lines == kDetailLines) {
        cut = true;
        break;
      }
      out += '\n';
      ++lines;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      continue;
    }
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    if ((c & 0xc0) != 0x80) {  // the first byte of a letter
      // Tested before the letter is added: 320 letters fit and the 321st sets the cut.
      if (letters == kDetailLetters) {
        cut = true;
        break;
      }
      ++letters;
    }
    out += static_cast<char>(c);
  }
  // A letter cut in the middle (a broken message) is dropped whole.
  if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80)) {
    std::size_t start = out.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xc0) == 0x80) --start;
    const unsigned char lead = static_cast<unsigned char>(out[start]);
    // The lead byte tells the letter's length: 0xd0 asks for 2 bytes, so if it stands alone at the
    // end it is removed.
    const std::size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (out.size() - start != need) out.resize(start);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  // Added after the trimming, so the mark follows the last visible character directly.
  if (cut) out += "…";
  return out;
}

void ErrorPanel::Show(const std::string& message) {
  const Wording wording = WordingFor(message);
  if (title) title->EnsureText().text = wording.title;
  if (summary) summary->EnsureText().text = wording.text;
  if (details) details->EnsureText().text = Detail(message);
  // The way out loads the library afresh: on the library that is trying again.
  if (Element* label = button ? button->Child(0) : nullptr)
    label->EnsureText().text = Runtime::HasCurrent() && Runtime::Current().CurrentScreenIndex() == kLibraryScreenIndex
                                   ? "Попробовать снова"
                                   : "В библиотеку";
  // A new failure starts folded even if the last one was left open.
  detailsOpen_ = false;
  Place();
}

void ErrorPanel::ToggleDetails() {
  detailsOpen_ = !detailsOpen_;
  Place();
}

// Closed: title, text, the toggle, the way out. Open: the detail between the toggle and the way
// out, the window grown upwards and downwards around the same middle.
void ErrorPanel::Place() {
  constexpr float kClosedHeight = 680;
  constexpr float kDetailHeight = 260;
  constexpr float kMiddle = 960;
  // Closed, the window is 680 high and starts at 620; open, it is 940 high and starts at 490. The
  // middle stays at 960 in both cases.
  const float height = kClosedHeight + (detailsOpen_ ? kDetailHeight : 0);
  if (window) {
    window->size.y = height;
    window->position.y = kMiddle - height / 2;
  }
  // The divider moves from 470 to 730 when the detail opens, and the button from 510 to 770.
  const float bottom = 470 + (detailsOpen_ ? kDetailHeight : 0);
  if (details) details->SetActive(detailsOpen_);
  if (toggle) {
    if (Element* label = toggle->Child(0)) label->EnsureText().text = detailsOpen_ ? "Скрыть подробности" : "Подробнее";
  }
  if (divider) divider->position.y = bottom;
  if (button) button->position.y = bottom + 40;
}

}  // namespace fw
