#pragma once
// The stage elements of a series' backgrounds, items and stat icons, made by the preloaders. Each
// carries the picture it shows in `texture`.
#include <cstdint>
#include <string>

#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class AssyncDownload;

// A record that carries the picture its element shows; the picture cache gives it there. Figures
// and outfit options are such records too.
class PictureRecord {
 public:
  ImagePtr texture;

  virtual ~PictureRecord() = default;
};

// The screen's outfit catalogue (HeroHelper), whose picture worker also loads the backgrounds.
class OutfitCatalogue {
 public:
  virtual AssyncDownload* PictureWorker() = 0;

 protected:
  ~OutfitCatalogue() = default;
};

// `texture` stays empty until the stage first shows the background.
class BackgroundTexture : public Component, public PictureRecord {
 public:
  int32_t Id = 0;
  std::string Url;
  std::string Path = "Background";
  bool isWide = false;  // not used
  OutfitCatalogue* heroHelper = nullptr;
  // The worker that loads the picture (the background preloader's when it made this record).
  AssyncDownload* assyncDownload = nullptr;

  void Awake() override;  // Path from StorageData, the screen's outfit catalogue
  // Loads the picture from the cache (or the network) into `texture`, uncounted.
  void LoadTexture();
  void DestroyTexture() { texture.reset(); }
};

class ItemPrefab : public Component, public PictureRecord {
 public:
  int32_t id = 0;
  std::string Url;
};

class StatPrefab : public Component, public PictureRecord {
 public:
  int32_t id = 0;
  std::string findName;       // the variable's Name: stat notices find the icon by it
  std::string localizedName;  // the variable's Title
  std::string Url;
};

}  // namespace fw
