// The error panel through the real library screen: with the game server gone the reader says in
// Russian that there is no connection, shows the technical message only on "Подробнее", and its
// button tries again, which opens the library once the server is back.
#include <string>

#include "assets/loading_helper.h"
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

// Every wording's title and summary fit their boxes on the screen, the picture failure's long
// title too.
TEST_F(ErrorPanelTest, EveryWordingFitsThePanel) {
  StartApp();
  LoadingHelper* loading = LoadingHelper::Instance();
  ASSERT_TRUE(loading);
  const char* messages[] = {
      "-------Error GetRemoteTexture: picture",  // a picture
      "Error\nServer: 402 {}",
      "Error\nServer: 403 {}",
      "Error\nServer: 500 {}",
      "Error\nServer: 404 {}",
      "Error TokenRequest\nisNetworkError:True",
      "something else",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    loading->NoInternetConection(message);
    ASSERT_TRUE(automation->RunLine("frames 1", 0));
    int checked = 0;
    for (const Window::DrawnText& t : app->window().TextsDrawn()) {
      if (t.path.find("ErrorPanel/Window/") == std::string::npos || t.ink.w <= 0) continue;
      ++checked;
      constexpr float kSlack = 1;  // rounding to whole pixels
      EXPECT_TRUE(t.ink.x >= t.box.x - kSlack && t.ink.y >= t.box.y - kSlack &&
                  t.ink.x + t.ink.w <= t.box.x + t.box.w + kSlack && t.ink.y + t.ink.h <= t.box.y + t.box.h + kSlack)
          << t.path << " \"" << t.text << "\" is cut off";
    }
    EXPECT_GE(checked, 3);
  }
}

}  // namespace
}  // namespace fw::e2e
