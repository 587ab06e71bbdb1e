/*
 * Drives the choice menu from the outside. ActionSelection takes pointers to steps and fills one
 * button per step, and a press either charges the price, reports the step and plays on, or is
 * refused and leaves the answers up. The small story is shared state that a press changes, because
 * a taken answer loses its text and hero, so the tests that press buttons rebuild the story before
 * each case. The last test gives the same answers by digit key and by tap and compares what each
 * did.
 */
#include "dialogue/button_choise.h"
#include "platform/input_router.h"
#include "reader_fixture.h"
#include "screens/reader_menu.h"

namespace fw {
namespace {

struct ChoiceMenu : ReaderFixture {
  void SetUp() override {
    ReaderFixture::SetUp();
    ResetDocument();
    // The tests that look at reports change choiceA, so the session has to know the variable
    // first.
    vm->LoadLocalVariable(std::vector<SessionVariables>{{1, "Choices", "choiceA", 0, "0"}});
    // This name stands in for NameGG in the first answer, giving "Да, Вера!".
    vm->playerName = "Вера";
  }
  void ResetDocument() {
    // The step pointer points into doc.Steps, whose elements are replaced below, so it is dropped
    // before that happens.
    story->step = nullptr;
    auto& doc = parseJson->seriaData;
    doc.Heroes = {{1, 1, "Алиса", "GG", "", ""}};
    // Positions 0 to 5 hold the ids 10, 11, 12, 13, 20 and 21. The first four are the answers,
    // priced 0, 5, -3 and 0, and each leads to 20. Step 21 leads to itself, so the story has
    // somewhere to stay.
    doc.Steps = {MakeStep(10, 0, "Да, NameGG!", {20}), MakeStep(11, 0, "Купить платье", {20}, 5),
                 MakeStep(12, 0, "Уйти", {20}, -3),    MakeStep(13, 0, "Молчать", {20}),
                 MakeStep(20, 0, "Дальше", {21}),      MakeStep(21, 9, "Конец", {21})};
  }
  // Takes a position, not an Id: S(1) is the step with Id 11. The pointer is good only until the
  // next ResetDocument.
  Step* S(int index) { return &parseJson->seriaData.Steps[static_cast<std::size_t>(index)]; }
  ButtonChoise* Button(int i) { return say->ActionChoise[static_cast<std::size_t>(i)]->GetComponent<ButtonChoise>(); }
};

TEST_F(ChoiceMenu, FillsOneButtonPerAnswerWithTheNameAndThePriceMarker) {
  vm->coins = 7;
  say->ActionSelection({S(0), S(1), S(2)});
  EXPECT_EQ(TextOf(Button(0)->AnswerText), "Да, Вера!");
  EXPECT_EQ(Button(0)->blockId, 10);
  EXPECT_EQ(Button(0)->nextblockId, 20);
  EXPECT_FALSE(Button(0)->Cost->activeSelf());
  // The right margin makes room for the price marker: 0 without one, 220 with one.
  EXPECT_EQ(Button(0)->AnswerText->text->marginRight, 0);
  EXPECT_TRUE(Button(1)->Cost->activeSelf());
  EXPECT_EQ(TextOf(Button(1)->CostText), "5");
  EXPECT_EQ(Button(1)->CostValue, 5);
  EXPECT_EQ(Button(1)->AnswerText->text->marginRight, 220);
  EXPECT_FALSE(Button(2)->Cost->activeSelf());  // a negative price looks free
  // CostValue keeps the step's own price even where the marker is hidden.
  EXPECT_EQ(Button(2)->CostValue, -3);
  EXPECT_TRUE(say->scoreUI->activeSelf());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(say->ActionChoise[i]->activeSelf());
    // Up to three answers get the full height of 200; with a fourth, below, each button shrinks to
    // 170.
    EXPECT_EQ(say->ActionChoise[i]->size.y, 200);
  }
  EXPECT_FALSE(say->ActionChoise[3]->activeSelf());

  say->HideButton();
  say->ActionSelection({S(0), S(1), S(2), S(3)});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(say->ActionChoise[i]->size.y, 170);
  say->HideButton();
  EXPECT_FALSE(say->scoreUI->activeSelf());
  for (Element* b : say->ActionChoise) EXPECT_FALSE(b->activeSelf());
}

TEST_F(ChoiceMenu, APriceIsWaivedWhenHeartsAreFreeOrTheChoiceWasBought) {
  struct Case {
    bool coinsFree;
    std::vector<Pays> paysStep;
    bool waived;
  };
  // The first number of a payment is matched with the step's Id: one for 11 waives the price of
  // step 11, one for 12 does not.
  const Case cases[] = {
      {false, {}, false}, {true, {}, true}, {false, {{11, 0, 0}}, true}, {false, {{12, 0, 0}}, false}};
  for (const auto& c : cases) {
    vm->coinsFree = c.coinsFree;
    vm->PaysStep = c.paysStep;
    // The menu is refilled without hiding it in between, so the price text has to be cleared when
    // a waived case follows a priced one, and set again afterwards.
    say->ActionSelection({S(1)});
    EXPECT_EQ(Button(0)->Cost->activeSelf(), !c.waived);
    EXPECT_EQ(Button(0)->CostValue, c.waived ? 0 : 5);
    EXPECT_EQ(TextOf(Button(0)->CostText), c.waived ? "" : "5");
  }
}

TEST_F(ChoiceMenu, MoreAnswersThanButtonsShowsOnlyAsManyAsThereAre) {
  // Two more entries than there are buttons; the surplus must be dropped without reaching past the
  // button list.
  std::vector<Step*> many(say->ActionChoise.size() + 2, S(0));
  say->ActionSelection(many);
  for (Element* b : say->ActionChoise) EXPECT_TRUE(b->activeSelf());
}

TEST_F(ChoiceMenu, TakingAnAnswerChargesReportsAndPlaysOn) {
  struct Case {
    int coins;
    int stepIndex;
    bool coinsFree;
    bool taken;
    int coinsAfter;
  };
  const Case cases[] = {
      {5, 1, false, true, 0},                             // exactly the price
      {4, 1, false, false, 4},                            // one short
      {0, 1, true, true, 0},                              // hearts are free
      {10, 2, false, false, 10},                          // a negative price cannot be taken
      {10, 2, true, true, 10},   {0, 0, false, true, 0},  // a free answer
  };
  for (const auto& c : cases) {
    // A taken answer has emptied its step, so each case needs a fresh one.
    ResetDocument();
    Outbox::ResetMemory();
    // A refusal opens the shop, and it would still be open in the next case.
    say->shopPanel->SetActive(false);
    vm->coins = c.coins;
    vm->coinsFree = c.coinsFree;
    vm->AddChangeVariable("choiceA", "1", 0);  // something to report
    const int id = S(c.stepIndex)->Id;
    say->ActionSelection({S(0), S(c.stepIndex)});
    // Hidden by hand, so that finding it active later shows that the answer brought it back.
    narrative->playStoryButton->SetActive(false);
    Button(1)->OnClickButton();
    EXPECT_EQ(vm->coins, c.coinsAfter) << id;
    EXPECT_EQ(say->shopPanel->activeSelf(), !c.taken) << id;
    // Only a positive price has a shortfall to tell. With 4 coins against a price of 5 the message
    // names 1 missing heart.
    if (!c.taken && S(c.stepIndex)->Cost > 0) {
      EXPECT_EQ(TextOf(say->shopMessage), SayDialog::ShortfallText(5, c.coins)) << id;
      EXPECT_NE(TextOf(say->shopMessage).find("Не хватает: 1 ♥"), std::string::npos) << TextOf(say->shopMessage);
    }
    auto reports = Reports(OutboxEntry::kStep);
    if (c.taken) {
      EXPECT_EQ(S(c.stepIndex)->Text, "");
      EXPECT_EQ(S(c.stepIndex)->Hero, "");
      EXPECT_FALSE(say->ActionChoise[0]->activeSelf());
      EXPECT_TRUE(narrative->playStoryButton->activeSelf());
      EXPECT_EQ(say->TextAuthor(), "Дальше");  // the emptied answer moved on at once
      ASSERT_EQ(reports.size(), 1u) << id;
      auto state = FromJsonText<SaveState>(reports[0].data);
      EXPECT_EQ(state.Step, id);
      // A price waived by free hearts is reported as 0; otherwise the report carries the step's
      // own Cost, also for the negative price.
      EXPECT_EQ(state.cost, c.coinsFree && c.stepIndex == 1 ? 0 : S(c.stepIndex)->Cost);
      EXPECT_EQ(state.coins, c.coinsAfter);
    } else {
      EXPECT_NE(S(c.stepIndex)->Text, "");
      EXPECT_TRUE(say->ActionChoise[1]->activeSelf());
      EXPECT_TRUE(reports.empty());
      // Read before time runs, as the colour the refusal's red flash has to return to.
      Color before = Button(1)->imageBttn->picture->color;
      rt.RunSeconds(1.05);
      EXPECT_TRUE(Near(Button(1)->imageBttn->picture->color, {1, 0, 0, 1}, 0.05f));
      // The flash fades in for a second, holds until the notice time is over and takes another
      // second to fade back, so this wait goes past its end.
      rt.RunSeconds(say->Seconds + 1.1);
      EXPECT_TRUE(Near(Button(1)->imageBttn->picture->color, before, 0.05f));
    }
    rt.RunSeconds(1.5);  // counters settle
  }
}

// The digit keys take the answers exactly as taps on their buttons do, and only while the stage
// is not covered by the reader's menu.
TEST_F(ChoiceMenu, DigitKeysChooseAsTapsDo) {
  ReaderMenu& menu = BuildReaderMenu(rt.ScreenRoot(), nullptr, layer.stats);
  InputRouter router(rt);
  rt.RunFrame();
  struct Outcome {
    int32_t block;
    std::vector<int32_t> reported;
    bool menuShown;
  };
  // Runs one action from the same starting state each time, so that the outcomes of a tap and a
  // key can be compared.
  auto take = [&](const std::function<void()>& act) {
    ResetDocument();
    Outbox::ResetMemory();
    vm->AddChangeVariable("choiceA", "1", 0);
    // No step has this number, so a block left over from the previous run cannot pass for a
    // result.
    story->blockNumber = -1;
    say->ActionSelection({S(0), S(3)});
    act();
    rt.RunFrame();
    // ChoiceMenuShown has to be read here, before HideButton below closes the menu for the next
    // run.
    Outcome o{story->blockNumber, {}, say->ChoiceMenuShown()};
    for (const auto& r : Reports(OutboxEntry::kStep)) o.reported.push_back(r.step);
    say->HideButton();
    return o;
  };
  // Keys count from one and buttons from zero. Both answers are free, so coins play no part.
  for (int answer : {1, 2}) {
    const Outcome tapped = take([&] { say->ActionChoise[static_cast<std::size_t>(answer - 1)]->button->Click(); });
    const Outcome keyed = take([&] { router.Key(std::to_string(answer)); });
    EXPECT_FALSE(tapped.menuShown);
    EXPECT_EQ(keyed.block, tapped.block) << answer;
    EXPECT_EQ(keyed.reported, tapped.reported) << answer;
    EXPECT_EQ(keyed.menuShown, tapped.menuShown) << answer;
  }
  // No third answer; the menu over the stage holds the keys back.
  EXPECT_TRUE(take([&] { router.Key("3"); }).menuShown);
  // The menu is opened inside the action, after the answers are up, so the key arrives while the
  // stage is covered.
  EXPECT_TRUE(take([&] {
                menu.Open();
                router.Key("1");
              }).menuShown);
  menu.Close();
}

}  // namespace
}  // namespace fw
