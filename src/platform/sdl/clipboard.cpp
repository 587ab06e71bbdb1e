/*
 * Moves text to and from the desktop clipboard, and fails while SDL's video is down.
 */
#include "platform/sdl/clipboard.h"

#include <SDL.h>

namespace fw {

bool SdlClipboard::SetText(const std::string& text) {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(text.c_str()) == 0;
}

std::optional<std::string> SdlClipboard::Text() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
  char* text = SDL_GetClipboardText();  // "" (never null) when empty or on failure
  if (!text) return std::nullopt;
  // Copied first, because SDL's buffer has to be freed here.
  std::string out = text;
  SDL_free(text);
  return out;
}

}  // namespace fw
