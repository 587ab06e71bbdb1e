#pragma once
// Makes one stage element per item of the series and loads the item pictures during loading.
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "server/followups.h"

namespace fw {

class ParseJson;
class PictureShelves;
class AssyncDownload;

class ItemHelper : public Component, public ItemPreloader {
 public:
  PictureShelves* narrative = nullptr;  // the stage
  ParseJson* parseJson = nullptr;
  AssyncDownload* assyncDownload = nullptr;
  std::vector<std::string> SeriaItem;  // item ids in decimal
  // Own folder: item ids, variable ids and outfit keys are all plain numbers and would collide.
  std::string ItemPath = "Item";

  void Awake() override;  // own worker, ItemPath from StorageData
  void Start() override;  // the screen's server client and stage
  void GetSeriaItem();
  void ItemDownloader() override;
  Routine ItemDownloaders();
};

}  // namespace fw
