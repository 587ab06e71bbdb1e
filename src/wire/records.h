#pragma once
// Records exchanged with the game server. The game server (gameserver/) uses these same
// definitions, so the two sides cannot drift apart.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "wire/list_story.h"

namespace fw {

// --- token ---
struct TokenReader {
  std::string token;
  FW_RECORD(TokenReader, token)
};

// --- catalogue ---
struct Season {
  int32_t Id = 0;
  int32_t Num = 0;
  std::string Title;
  int32_t Series = 0;
  std::string Image;      // the reader's loading-screen portrait
  std::string ImageWide;  // the wide card
  std::string Preview;
  std::string Wardrobe;  // the dressing-room background
  int32_t Status = 0;
  std::string bgPreview;  // HTML colour, with or without "#"
  FW_RECORD(Season, Id, Num, Title, Series, Image, ImageWide, Preview, Wardrobe, Status, bgPreview)
};

struct Serie {
  int32_t Id = 0;
  int32_t Num = 0;
  std::string Title;
  std::string Description;
  std::string Image;
  std::string First;   // id of the first step, decimal text
  int32_t Status = 0;  // 2: not yet available, 0: needs a star, 1: open
  int32_t Step = 0;
  FW_RECORD(Serie, Id, Num, Title, Description, Image, First, Status, Step)
};

struct Book {
  int32_t Id = 0;
  std::string Title;
  std::string Description;
  std::vector<std::string> Tags;
  int32_t Seasons = 0;
  ::fw::Season Season;
  ::fw::Serie Serie;
  // The current season's series from the first to the current one (title, description, picture,
  // status), which the series picker lists.
  std::vector<::fw::Serie> SeasonSeries;
  FW_RECORD(Book, Id, Title, Description, Tags, Seasons, Season, Serie, SeasonSeries)
};

struct BooksReader {
  std::vector<Book> books;
  FW_RECORD(BooksReader, books)
};

// --- session ---
struct SessionVariables {
  int32_t VarId = 0;
  std::string Set;
  std::string Name;
  int32_t Type = 0;
  std::string Value;
  FW_RECORD(SessionVariables, VarId, Set, Name, Type, Value)
};

// A document variable as a session starts it: its default value.
inline SessionVariables DefaultOf(const Variable& v) {
  return SessionVariables{v.Id, v.Set, v.Name, v.Type, v.Default};
}

struct SessionOutfits {
  int32_t VarId = 0;
  std::string Set;
  std::string Name;
  std::string Title;
  std::string Value;
  FW_RECORD(SessionOutfits, VarId, Set, Name, Title, Value)
};

struct Pays {
  int32_t Step = 0;
  int32_t VarId = 0;
  int32_t Value = 0;
  FW_RECORD(Pays, Step, VarId, Value)
};

struct Session {
  int32_t FirstStep = 0;
  int32_t SessionId = 0;
  int32_t BookId = 0;
  int32_t SeasonId = 0;
  int32_t SeasonNum = 0;
  int32_t Step = 0;  // last step reached; 0 when new
  std::string SerieId;
  std::vector<::fw::SessionVariables> SessionVariables;
  std::vector<::fw::SessionOutfits> SessionOutfits;
  std::vector<::fw::Pays> Pays;
  // The number of the last report applied for this session from the asking installation (0: none):
  // an installation that lost its count of reports goes on above it.
  int64_t LastSeq = 0;
  FW_RECORD(Session, FirstStep, SessionId, BookId, SeasonId, SeasonNum, Step, SerieId, SessionVariables, SessionOutfits,
            Pays, LastSeq)
};

struct Player {
  std::string lang;
  int32_t coins = 0;
  int32_t points = 0;
  FW_RECORD(Player, lang, coins, points)
};

struct StartSerie {
  ::fw::Session Session;
  ::fw::Player Player;
  FW_RECORD(StartSerie, Session, Player)
};

// --- reports ---
struct SaveState {
  int32_t SessionId = 0;
  int32_t Step = 0;
  int32_t cost = 0;
  int32_t coins = 0;
  std::vector<SessionVariables> Variables;
  FW_RECORD(SaveState, SessionId, Step, cost, coins, Variables)
};

struct PayOutfit {
  int32_t SessionId = 0;
  int32_t Step = 0;
  int32_t coins = 0;  // before cost, as the server reads it
  int32_t cost = 0;
  int32_t VarId = 0;
  int32_t Value = 0;
  FW_RECORD(PayOutfit, SessionId, Step, coins, cost, VarId, Value)
};

struct PurchaseItem {
  std::string id;
  std::string trId;
  int32_t isSuccess = 1;
  std::string isoCurrencyCode;
  std::string localizedDescription;
  double localizedPrice = 0;
  std::string localizedTitle;
  std::string message;  // the store's receipt
  std::string reason;
  FW_RECORD(PurchaseItem, id, trId, isSuccess, isoCurrencyCode, localizedDescription, localizedPrice, localizedTitle,
            message, reason)
};

// --- player data ---
struct Data {
  std::string lang;
  int32_t coins = 0;
  int32_t points = 0;
  int32_t dayInRow = 0;
  int32_t coinsAdded = 0;
  int32_t coinsFree = 0;
  int32_t pointsFree = 0;
  // Seconds until the rewarded video pays again (0: it pays now) and until the next free star
  // (0: one is due now, or none is coming at the refill limit); -1: the server did not say.
  int32_t videoIn = -1;
  int32_t starIn = -1;
  FW_RECORD(Data, lang, coins, points, dayInRow, coinsAdded, coinsFree, pointsFree, videoIn, starIn)
};

// The answers to addcoins and addpoint: the balance after it, what this request granted (0 when
// the reward was not due) and the seconds until the next one (as videoIn and starIn above).
struct CoinsAnswer {
  std::string message = "OK";
  int32_t coins = 0;
  int32_t granted = 0;
  int32_t next = -1;
  FW_RECORD(CoinsAnswer, message, coins, granted, next)
};

struct PointsAnswer {
  std::string message = "OK";
  int32_t points = 0;
  int32_t granted = 0;
  int32_t next = -1;
  FW_RECORD(PointsAnswer, message, points, granted, next)
};

// The answer to a credited purchase: what it credited (for a repeated report, what it credited
// then).
struct PurchaseAnswer {
  std::string message = "OK";
  int32_t coins = 0;
  int32_t points = 0;
  FW_RECORD(PurchaseAnswer, message, coins, points)
};

struct GetPlayerData {
  ::fw::Data data;
  FW_RECORD(GetPlayerData, data)
};

}  // namespace fw
