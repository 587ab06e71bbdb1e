// The name entry as typed: at most sixteen letters go in, the confirm control and Return take the
// name trimmed, and an empty field the heroine's name its hint shows.
#include "dialogue/name_entry.h"

#include "platform/input_router.h"
#include "reader_fixture.h"

namespace fw {
namespace {

struct NameEntryTest : ReaderFixture {
  void SetUp() override {
    ReaderFixture::SetUp();
    parseJson->seriaData.Heroes = {{1, 1, "Алиса", "GG", "", ""}};
  }
  Element* Confirm() { return say->enterNamePanel->FindDescendant("NameConfirm"); }
};

TEST_F(NameEntryTest, TheNameIsTakenTrimmedAndAnEmptyFieldTakesTheHintedName) {
  const std::string sixteen = "Анастасия-Мария!";  // 16 letters, 2 bytes most of them
  const std::string hinted = "Алиса";
  const struct {
    std::string typed;
    std::string name;
  } cases[] = {
      {"", hinted},     {"   ", hinted},    {"  Ника ", "Ника"},
      {"Kate", "Kate"}, {sixteen, sixteen}, {sixteen + "Длинное", sixteen},  // the field stops at sixteen
  };
  for (bool byReturn : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE("typed '" + c.typed + "'" + (byReturn ? " then Return" : " then the control"));
      say->inputField->input->text.clear();
      vm->playerName.clear();
      story->GetName();
      rt.RunFrame();
      ASSERT_EQ(say->inputField->input->hint, hinted);
      InputRouter router(rt);
      router.Focus(say->inputField);
      router.TextInput(c.typed);
      rt.RunFrame();
      EXPECT_TRUE(Confirm()->picture->color.g < 0.3f) << "the control looks usable";
      if (byReturn)
        router.Key("Return");
      else
        Confirm()->button->Click();
      rt.RunFrame();
      EXPECT_FALSE(say->enterNamePanel->activeSelf());
      EXPECT_EQ(vm->playerName, c.name);
      EXPECT_EQ(say->TextAuthor(), c.name + "...");
    }
}

// Resumed at the naming step: the name the session holds stands in the field, unless it is only
// the document's default (a first reading starts with an empty field and the hint).
TEST_F(NameEntryTest, ResumedAtTheNamingStepTheGivenNameStandsInTheField) {
  parseJson->seriaData.Variables = {Variable{}};
  parseJson->seriaData.Variables[0].Set = "Names";
  parseJson->seriaData.Variables[0].Default = "Вера";
  const struct {
    std::string stored;
    std::string field;
  } cases[] = {{"Ника", "Ника"}, {"Вера", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    say->inputField->input->text.clear();
    vm->playerName = c.stored;
    story->GetName();
    rt.RunFrame();
    EXPECT_EQ(say->inputField->input->text, c.field);
    Confirm()->button->Click();
    rt.RunFrame();
    EXPECT_EQ(vm->playerName, c.field.empty() ? "Алиса" : c.field);
  }
}

}  // namespace
}  // namespace fw
