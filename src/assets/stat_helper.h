#pragma once
// Makes one stage element per stat variable with an icon and loads the icons during loading.
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "server/followups.h"

namespace fw {

class ParseJson;
class PictureShelves;
class AssyncDownload;

class StatHelper : public Component, public StatPreloader {
 public:
  PictureShelves* narrative = nullptr;  // the stage
  ParseJson* parseJson = nullptr;
  AssyncDownload* assyncDownload = nullptr;
  std::vector<std::string> SeriaStat;  // ids in decimal of the variables whose Icon has "https"
  // Own folder: item ids, variable ids and outfit keys are all plain numbers and would collide.
  std::string StatPath = "Stat";

  void Awake() override;  // own worker, StatPath from StorageData
  void Start() override;  // the screen's server client and stage
  void GetSeriaStat();
  void StatDownloader() override;
  Routine StatDownloaders();
};

}  // namespace fw
