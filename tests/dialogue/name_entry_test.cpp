// The name entry as typed: at most sixteen letters go in, and the confirm control takes a name of
// one to sixteen letters only, greyed otherwise.
#include "dialogue/name_entry.h"

#include "platform/input_router.h"
#include "reader_fixture.h"

namespace fw {
namespace {

struct NameEntryTest : ReaderFixture {
  void Type(const std::string& text) {
    InputRouter router(rt);
    router.Focus(say->inputField);
    router.TextInput(text);
    rt.RunFrame();
  }
  Element* Confirm() { return say->enterNamePanel->FindDescendant("NameConfirm"); }
};

TEST_F(NameEntryTest, OnlyANameOfOneToSixteenLettersIsTaken) {
  const std::string sixteen = "Анастасия-Мария!";  // 16 letters, 2 bytes most of them
  const struct {
    std::string typed;
    bool taken;
    std::string name;
  } cases[] = {
      {"", false, ""},
      {"   ", false, ""},
      {"Ника", true, "Ника"},
      {sixteen, true, sixteen},
      {sixteen + "Длинное", true, sixteen},  // the field stops at sixteen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    say->inputField->input->text.clear();
    vm->playerName.clear();
    story->GetName();
    rt.RunFrame();
    Type(c.typed);
    EXPECT_EQ(NameEntry::Letters(say->inputField->input->text), std::min<std::size_t>(NameEntry::Letters(c.typed), 16));
    const Color shown = Confirm()->picture->color;
    Confirm()->button->Click();
    rt.RunFrame();
    EXPECT_EQ(say->enterNamePanel->activeSelf(), !c.taken);
    EXPECT_EQ(shown.g > 0.3f, !c.taken) << "the confirm control is greyed exactly when it does nothing";
    if (c.taken) {
      EXPECT_EQ(vm->playerName, c.name);
    } else {
      say->enterNamePanel->SetActive(false);
      story->EndEnterName();  // leave the naming phase for the next case
    }
  }
}

}  // namespace
}  // namespace fw
