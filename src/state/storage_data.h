#pragma once
// What the reader keeps for the whole run: the current selection, the session returned by the
// server, the heroine's outfit numbers, the device token and the picture folder names. Nothing here
// is written to disk. One instance; it survives screen changes.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/element.h"
#include "state/state_ports.h"
#include "wire/records.h"

namespace fw {

class StorageData : public Component {
 public:
  static StorageData* Instance();

  // --- fields, in declaration order ---
  std::filesystem::path Dir;  // the application data folder
  std::string imagePath;
  std::string ImageWide;
  std::string bookName;
  bool ResetCurrentSeria = false;
  bool ResetBook = false;
  bool isReset = false;
  int32_t status = 0;
  int32_t firstStep = 0;
  int32_t bookId = 0;
  int32_t numberSeason = 0;
  int32_t CountSeries = 0;
  int32_t numberSeria = 0;
  std::string SeriaId;
  StartSerie startSerie;
  std::string IdImageWide;
  std::string UrlImagePortrait;
  std::string UrlImageWardrobe;
  int32_t currentBookId = 1;
  int32_t faceNum = 0;
  int32_t decorationNum = 0;
  int32_t dressNum = 0;
  int32_t hairNum = 0;
  std::string LocalStoragePath;
  std::string CurrentBookFolder;
  std::string BackgroundPath = "Background";
  std::string HeroPath = "Hero";
  std::string OutfitPath = "Outfit";
  std::string BookPath = "BookArt";
  std::string token;
  ServerAnswers* parseJson = nullptr;  // the server client of the first screen

  const std::string& Token() const { return token; }
  void SetToken(std::string newToken) { token = std::move(newToken); }

  // --- lifecycle ---
  void Awake() override;  // claims the instance, survives screen changes, takes the data folder
  void Start() override;  // finds the server client of the first screen

 private:
  void FindServerClient();
};

}  // namespace fw
