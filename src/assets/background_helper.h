#pragma once
// Makes one stage element per background of the series and files its picture in the loading
// screen's background queue; the outfit catalogue later brings the queue into the cache.
#include "platform/element.h"
#include "server/followups.h"

namespace fw {

class ParseJson;
class PictureShelves;
class AssyncDownload;
class BackgroundTexture;

class BackgroundHelper : public Component, public BackgroundPreloader {
 public:
  ParseJson* parseJson = nullptr;
  PictureShelves* narrative = nullptr;  // the stage
  AssyncDownload* assyncDownload = nullptr;
  BackgroundTexture* backgroundTexture = nullptr;  // last element made

  void Awake() override;  // own worker
  void Start() override;  // the screen's server client and stage
  void BackgroundDownloder() override;
};

}  // namespace fw
