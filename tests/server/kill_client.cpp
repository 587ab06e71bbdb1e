// The reader's server client as a program of its own, for the kill loop of the live server test:
// on a data folder, opens series 501, then reports step 6 every 30 ms with the stat Smart counting
// on from what the server holds up to TARGET, and exits 0 once the server has them all (2: no session,
// 3: reports left).
//
//   outbox_kill_client FOLDER SERVER_URL CA_FILE DEVICE TARGET
#include <chrono>
#include <string>
#include <thread>

#include "platform/http_curl.h"
#include "server/client_fixture.h"

int main(int argc, char** argv) {
  if (argc != 6) return 64;
  const std::string folder = argv[1], url = argv[2], ca = argv[3], device = argv[4];
  const int target = std::stoi(argv[5]);
  fw::CurlHttp http{fw::CurlHttpOptions{.caFile = ca, .pollWait = 0.02}};
  fw::test::ClientWorld world{folder, http, url};
  world.device.id = device;
  world.Open(1);
  fw::ParseJson& client = world.client();
  client.GetBook();  // the token
  client.GetSeria("501");
  if (!world.rt.RunUntil([&] { return world.storage().startSerie.Session.SessionId != 0; }, 120)) return 2;
  int smart = 0;
  for (const auto& v : world.storage().startSerie.Session.SessionVariables)
    if (v.VarId == 2) smart = std::stoi(v.Value);
  for (int k = smart + 1; k <= target; ++k) {
    client.SaveStepsPost(6, 0, 0, {{2, "Stats", "Smart", 0, std::to_string(k)}});
    world.rt.RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a player's pace, more or less
  }
  const bool done = world.rt.RunUntil([&] { return fw::Outbox(&world.files).Empty() && !client.Draining(); }, 300);
  return done ? 0 : 3;
}
