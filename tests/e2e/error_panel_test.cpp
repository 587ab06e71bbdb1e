// The error panel through the real library screen: with the game server gone the reader says in
// Russian that there is no connection, shows the technical message only on "Подробнее", and its
// button tries again, which opens the library once the server is back.
#include <string>

#include "reader_session.h"

namespace fw::e2e {
namespace {

class ErrorPanelTest : public ReaderSession {
 protected:
  std::string TextOf(const std::string& name) {
    Element* e = rt().FindElement(name);
    return e && e->text ? e->text->text : "<none>";
  }
};

TEST_F(ErrorPanelTest, WithoutTheServerThePanelSaysSoInRussianAndTriesAgain) {
  const int port = server.port();
  server.Kill();
  StartApp();
  Element* panel = rt().FindElement("ErrorPanel");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(RunUntil([&] { return Shown(panel); }, kPatience)) << State();
  EXPECT_EQ(TextOf("ErrorPanel/Window/Title"), "Нет соединения");
  EXPECT_EQ(TextOf("ErrorPanel/Window/Summary").rfind("Не удалось связаться с сервером.", 0), 0u);
  Element* detail = rt().FindElement("ErrorPanel/Window/Message");
  ASSERT_TRUE(detail);
  EXPECT_FALSE(Shown(detail));
  // What a script reads is what the player sees: no English while the detail is closed.
  ASSERT_TRUE(automation->RunLine("frames 1", 0));
  for (const char* english : {"Error", "isNetworkError", "Server"})
    EXPECT_EQ(TextOf("ErrorPanel/Window/Summary").find(english), std::string::npos);

  ASSERT_TRUE(ClickWhenReady("ErrorDetailsToggle", 5)) << automation->error();
  EXPECT_TRUE(Shown(detail));
  EXPECT_EQ(detail->text->text.rfind("Error TokenRequest\nisNetworkError:True", 0), 0u) << detail->text->text;
  ASSERT_TRUE(ClickWhenReady("ErrorDetailsToggle", 5)) << automation->error();
  EXPECT_FALSE(Shown(detail));

  // The server back where it was: the same button now opens the library.
  EXPECT_EQ(TextOf("ErrorPanel/Window/BackButton/Label"), "Попробовать снова");
  server.PatchSettings({{"port", port}});
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_EQ(server.port(), port);
  ASSERT_TRUE(ClickWhenReady("BackButton", 5)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("GetRewardButton")); }, kPatience)) << State();
  EXPECT_FALSE(Shown(rt().FindElement("ErrorPanel")));
}

}  // namespace
}  // namespace fw::e2e
