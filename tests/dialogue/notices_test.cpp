/*
 * Checks the passing messages on the stage and the stats panel. Stat notices stack up in
 * statOnScene and end one by one, while there is a single print note, which waits for a running
 * stat notice; the flags statShow and printShow tell whether one is up. Fades and flashes are
 * routines that move colours over time, so the tests run the clock to just before and just after a
 * change is due. Where the notice time matters to the numbers, a test sets Seconds itself.
 */
#include "assets/preload_records.h"
#include "dialogue/print_show.h"
#include "dialogue/stat_show.h"
#include "dialogue/stats.h"
#include "platform/log.h"
#include "reader_fixture.h"

namespace fw {
namespace {

using Notices = ReaderFixture;

StatShow* NoticeOf(Element* e) { return e->GetComponent<StatShow>(); }

TEST_F(Notices, AStatNoticeShowsSignAmountAndNameAndIsNamedWithTheFindName) {
  // The first three texts are joined as they are, so the amount brings its own space: "+", "2 "
  // and "Обаяние" give "+2 Обаяние". The fourth is the find name, by which the icon is looked up;
  // it is added in brackets to the element's name but not shown.
  say->StatsShowWindow("+", "2 ", "Обаяние", "charm", narrative->statHolder);
  ASSERT_EQ(say->statOnScene.size(), 1u);
  Element* notice = say->statOnScene[0];
  EXPECT_EQ(notice->name(), "+2 Обаяние (charm)");
  EXPECT_TRUE(say->statShow);
  rt.RunFrame();
  EXPECT_EQ(TextOf(notice->Child(2)), "+2 Обаяние");
  rt.RunSeconds(1.5);
  EXPECT_TRUE(Near(notice->Child(0)->picture->color, {1, 1, 1, 1}, 0.05f));  // opaque well before the end

  // A relationship notice has no icon.
  say->StatsShowWindow("Макс", " + 1", "", "", narrative->statHolder);
  rt.RunFrame();
  // An empty find name switches the icon element off.
  EXPECT_FALSE(say->statOnScene[1]->Child(1)->activeSelf());
  EXPECT_EQ(TextOf(say->statOnScene[1]->Child(2)), "Макс + 1");
}

TEST_F(Notices, StatIconsComeFromThePreloadersRecordsUnderTheStatHolder) {
  auto icon = std::make_shared<Image>();
  Element& charm = narrative->statHolder->AddChild("charm");
  // An icon can come from a StatPrefab record or, as for "mind" below, from a plain picture on the
  // holder's child; both have to be found.
  charm.AddComponent<StatPrefab>().texture = icon;
  auto plain = std::make_shared<Image>();
  narrative->statHolder->AddChild("mind").EnsurePicture().image = plain;

  say->StatsShowWindow("+", "2 ", "Обаяние", "charm", narrative->statHolder);
  say->StatsShowWindow("+", "1 ", "Ум", "mind", narrative->statHolder);
  say->StatsShowWindow("+", "1 ", "Сила", "power", narrative->statHolder);  // no icon loaded
  rt.RunFrame();
  EXPECT_EQ(say->statOnScene[0]->Child(1)->picture->image, icon);
  EXPECT_EQ(say->statOnScene[1]->Child(1)->picture->image, plain);
  EXPECT_EQ(say->statOnScene[2]->Child(1)->picture->image, nullptr);

  vm->stats = {{"charm", "Обаяние", 4}};
  // The relationship shares the find name "charm" with the stat, so both rows must show the same
  // icon.
  vm->relationships = {{"charm", "Отношения с Максом", 1}};
  layer.stats->CreateStats();
  Element* list = layer.stats->statContentHolder->Child(2)->Child(0);
  ASSERT_EQ(list->ChildCount(), 2u);
  EXPECT_EQ(list->Child(0)->Child(0)->picture->image, icon);
  EXPECT_EQ(list->Child(1)->Child(0)->picture->image, icon);
}

TEST_F(Notices, TheFirstNoticeToEndClearsTheFlagWhileALaterOneStaysUp) {
  LogCapture log;
  say->StatsShowWindow("+", "1 ", "Ум", "mind", narrative->statHolder);
  rt.RunSeconds(1);
  say->StatsShowWindow("-", "1 ", "Сила", "power", narrative->statHolder);
  Element* second = say->statOnScene[1];
  // The clock is now at 3.1 seconds: the first notice has outlived its three, while the second,
  // started at 1, is only 2.1 old.
  rt.RunSeconds(2.1);
  ASSERT_EQ(say->statOnScene.size(), 1u);
  EXPECT_EQ(say->statOnScene[0], second);
  // The flag is shared and not a count, so the first notice to end clears it although another is
  // still up. Code that needs to know whether any notice remains has to look at statOnScene.
  EXPECT_FALSE(say->statShow);
  // The second notice is 2.9 seconds old after this and still up; 0.3 more takes it past its end.
  rt.RunSeconds(0.8);
  EXPECT_EQ(say->statOnScene.size(), 1u);
  rt.RunSeconds(0.3);
  EXPECT_TRUE(say->statOnScene.empty());
  EXPECT_TRUE(log.Contains("Start "));
  EXPECT_TRUE(log.Contains("End "));
}

TEST_F(Notices, TheThirdCountedAdvanceEndsANoticeAtOnce) {
  say->StatsShowWindow("+", "1 ", "Ум", "mind", narrative->statHolder);
  rt.RunFrame();
  Element* notice = say->statOnScene[0];
  // The counter is set by hand in place of real advances. Two must not end the notice, however
  // many frames pass; three ends it on the next frame.
  NoticeOf(notice)->i = 2;
  rt.RunFrames(2);
  ASSERT_EQ(say->statOnScene.size(), 1u);
  NoticeOf(notice)->i = 3;
  rt.RunFrame();
  EXPECT_TRUE(say->statOnScene.empty());
  EXPECT_FALSE(say->statShow);
}

TEST_F(Notices, APrintNoteWaitsForAStatNoticeThenFadesInAndClears) {
  say->Seconds = 3;
  say->StatsShowWindow("+", "1 ", "Ум", "mind", narrative->statHolder);
  say->PrintShowWindow("Письмо лежит на столе");
  // The panel and the text are set at the call; only the flag and the fade wait for the stat
  // notice.
  EXPECT_TRUE(say->imagePrint->activeSelf());
  EXPECT_EQ(TextOf(say->textPrint), "Письмо лежит на столе");
  EXPECT_EQ(say->TextNote(), "Письмо лежит на столе");
  // The stat notice lasts 3 seconds, so the note is still waiting at 2.9 and has begun by 3.1.
  rt.RunSeconds(2.9);
  EXPECT_FALSE(say->printShow);
  rt.RunSeconds(0.2);
  EXPECT_TRUE(say->printShow);
  // At 5.1 seconds the note is about two seconds into its own three and more than half opaque; by
  // 6.3 it has ended.
  rt.RunSeconds(2.0);
  EXPECT_GT(say->imagePrint->picture->color.a, 0.5f);
  EXPECT_GT(say->textPrint->text->color.a, 0.5f);
  rt.RunSeconds(1.2);
  EXPECT_FALSE(say->printShow);
  // A finished note is left transparent rather than switched off: white for the panel, black for
  // the text.
  EXPECT_EQ(say->imagePrint->picture->color, (Color{1, 1, 1, 0}));
  EXPECT_EQ(say->textPrint->text->color, (Color{0, 0, 0, 0}));
}

TEST_F(Notices, APrintNoteEndsAtTheThirdAdvanceAndDoesNotComeBack) {
  say->PrintShowWindow("Записка");
  // With no stat notice running the note starts at once.
  EXPECT_TRUE(say->printShow);
  auto* note = say->printObject->GetComponent<PrintShow>();
  rt.RunSeconds(0.5);
  note->i = 3;
  rt.RunFrame();
  EXPECT_FALSE(say->printShow);
  // Longer than the note would have lasted, so a routine still running would have brought it back
  // by now.
  rt.RunSeconds(3);
  EXPECT_FALSE(say->printShow);
  EXPECT_EQ(say->imagePrint->picture->color, (Color{1, 1, 1, 0}));
}

TEST_F(Notices, HidingTheNotePanelMakesItTransparentAndShowingDoesNotRestore) {
  say->imagePrint->picture->color = {1, 1, 1, 0.8f};
  say->textPrint->text->color = {0, 0, 0, 1};
  say->TogglePanelNote(false);
  EXPECT_FALSE(say->imagePrint->activeSelf());
  EXPECT_EQ(say->imagePrint->picture->color, say->invisible);
  // Showing only activates the elements. Their alpha stays 0, so nothing is seen until something
  // sets or fades the colours again.
  say->TogglePanelNote(true);
  EXPECT_TRUE(say->textPrint->activeSelf());
  EXPECT_EQ(say->textPrint->text->color, (Color{0, 0, 0, 0}));
}

TEST_F(Notices, PanelFadesStepFromTheCurrentColourAndEndCloseToTheTarget) {
  struct Case {
    Color start, end;
    float textAlphaAtEnd;  // < 0: the text is not touched
  };
  const Color other{0.5f, 0.5f, 0.5f, 0.5f};
  // The pair of start and end decides what happens to the text: it appears with a panel going from
  // invisible to half visible, goes with one that turns invisible, and is left alone for the last
  // pair.
  const Case cases[] = {{say->invisible, say->halfVisible, 1},
                        {say->halfVisible, say->invisible, 0},
                        {say->visible, say->invisible, 0},
                        {other, say->visible, -1}};
  for (const auto& c : cases) {
    Element* panel = say->panelDialogAuthor;
    Element* text = say->textAuthor;
    text->text->color = {0.2f, 0.3f, 0.4f, 0.7f};
    // From the second case on the panel holds the colour left by the previous one, not always
    // c.start, so the fade has to work from whatever is there.
    say->StartRoutine(say->SmoothColor(panel, text, c.start, c.end, 1, false));
    rt.RunFrames(3);
    EXPECT_FALSE(Near(panel->picture->color, c.end, 0.01f));
    rt.RunSeconds(1.1);
    EXPECT_TRUE(Near(panel->picture->color, c.end, 0.05f));
    if (c.textAlphaAtEnd < 0) {
      EXPECT_EQ(text->text->color, (Color{0.2f, 0.3f, 0.4f, 0.7f}));
    } else {
      EXPECT_NEAR(text->text->color.a, c.textAlphaAtEnd, 0.05f);
    }
    // The routine has ended: the colour stays where it is put.
    panel->picture->color = other;
    // A routine still running would overwrite the colour within these frames.
    rt.RunFrames(3);
    EXPECT_EQ(panel->picture->color, other);
  }
}

TEST_F(Notices, AFlashHoldsItsColourForTheNoticeTimeThenReturns) {
  Element* image = say->ActionChoise[0]->Child(0);
  image->picture->color = {1, 1, 1, 1};
  // With 3 seconds the image is red after 1.05, still red at 2.85 and white again by 4.15: one
  // second in, a hold until the notice time, one second back.
  say->Seconds = 3;
  say->ChangeColor(image, {1, 0, 0, 1});
  rt.RunSeconds(1.05);
  EXPECT_TRUE(Near(image->picture->color, {1, 0, 0, 1}, 0.05f));
  rt.RunSeconds(1.8);
  EXPECT_TRUE(Near(image->picture->color, {1, 0, 0, 1}, 0.05f));
  rt.RunSeconds(1.3);
  EXPECT_TRUE(Near(image->picture->color, {1, 1, 1, 1}, 0.05f));

  // With a notice time of 1 s the return starts right after the first fade.
  say->Seconds = 1;
  say->ChangeColor(image, {1, 0, 0, 1});
  rt.RunSeconds(1.0);
  // The tolerance is wider here because with no hold the colour is read right at the turn.
  EXPECT_TRUE(Near(image->picture->color, {1, 0, 0, 1}, 0.1f));
  rt.RunSeconds(1.1);
  EXPECT_TRUE(Near(image->picture->color, {1, 1, 1, 1}, 0.05f));
}

TEST_F(Notices, TheStatsPanelListsStatsAndShortensRelationshipNames) {
  vm->stats = {{"charm", "Обаяние", 4}};
  vm->relationships = {{"max", "Отношения с Максом", 2},
                       {"lena", "Дружба с Леной", -1},
                       {"oleg", "Линия с Олегом", 3},
                       {"misc", "Симпатия", 1}};
  LogCapture log;
  layer.stats->CreateStats();
  EXPECT_TRUE(log.Contains("Обаяние4"));
  layer.stats->CreateStats();  // a second run replaces the entries
  rt.RunFrame();
  Element* panel = layer.stats->statContentHolder;
  EXPECT_EQ(TextOf(panel->Child(0)), "Характеристики");
  Element* list = panel->Child(2)->Child(0);
  // One stat and four relationships, stats first; ten would mean that the entries of the first run
  // were kept.
  ASSERT_EQ(list->ChildCount(), 5u);
  // Three names lose their opening words and keep the person's name. "Симпатия" has no such
  // opening, and its caption comes out empty while the value is still shown.
  const std::pair<std::string, std::string> expected[] = {
      {"Обаяние", "4"}, {"Максом", "2"}, {"Леной", "-1"}, {"Олегом", "3"}, {"", "1"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(TextOf(list->Child(i)->Child(1)), expected[i].first) << i;
    EXPECT_EQ(TextOf(list->Child(i)->Child(3)), expected[i].second) << i;
  }
}

TEST_F(Notices, TheStatsPanelWithoutStatsStaysAsLaidOut) {
  // A relationship alone does not fill the panel: without stats it opens with neither the heading
  // nor any entries.
  vm->relationships = {{"max", "Отношения с Максом", 2}};
  layer.stats->OnStatClick();
  rt.RunFrames(2);
  Element* panel = layer.stats->statContentHolder;
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(TextOf(panel->Child(0)), "");
  EXPECT_EQ(panel->Child(2)->Child(0)->ChildCount(), 0u);
  layer.stats->OnButtonClick();
  EXPECT_FALSE(panel->activeSelf());
}

}  // namespace
}  // namespace fw
