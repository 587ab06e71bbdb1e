#pragma once
// The stage elements of a series' backgrounds, items and stat icons, made by the preloaders. Each
// carries the picture it shows in `texture`.
#include <cstdint>
#include <string>

#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class HeroHelper;
class AssyncDownload;

class BackgroundTexture : public Component {
 public:
  ImagePtr texture;  // empty until the stage first shows the background
  int32_t Id = 0;
  std::string Url;
  std::string Path = "Background";
  bool isWide = false;  // not used
  HeroHelper* heroHelper = nullptr;
  // The worker that loads the picture (the background preloader's when it made this record).
  AssyncDownload* assyncDownload = nullptr;

  void Awake() override;  // Path from StorageData, the screen's outfit catalogue
  // Loads the picture from the cache (or the network) into `texture`, uncounted.
  void LoadTexture();
  void DestroyTexture() { texture.reset(); }
};

class ItemPrefab : public Component {
 public:
  int32_t id = 0;
  std::string Url;
  ImagePtr texture;
};

class StatPrefab : public Component {
 public:
  int32_t id = 0;
  std::string findName;       // the variable's Name: stat notices find the icon by it
  std::string localizedName;  // the variable's Title
  std::string Url;
  ImagePtr texture;
};

}  // namespace fw
