// The vertical carousel: set-up over cards added at once, the resting layout, drags and releases.
#include "library/swipe.h"

#include "library_fixture.h"

namespace fw::test {
namespace {

// Swipe sits on the holder while the cards go under a separate container. Cards are added by each
// test after SetUp, and the next rt.RunFrame() is where the component takes them in.
struct Carousel : LibraryTest {
  Swipe* swipe = nullptr;
  Element* container = nullptr;

  void SetUp() override {
    Element& root = rt.ScreenRoot();
    Element& holder = root.AddChild("Carousel");
    swipe = &holder.AddComponent<Swipe>();
    container = &holder.AddChild("Cards");
    swipe->container = container;
    swipe->chapterDescriptionText = &root.AddChild("Description");
    swipe->progressBook = &root.AddChild("Progress");
    swipe->continueButton = &root.AddChild("Continue");
    // Both buttons need a text child because the captions are read back through Child(0)->text.
    for (Element** button : {&swipe->resetSeriaButton, &swipe->resetBookButton}) {
      *button = &root.AddChild("Reset");
      (*button)->AddChild("Label").EnsureText();
    }
  }
  Element& AddCard(int id) {
    Element& card = container->AddChild("card" + std::to_string(id));
    card.AddComponent<BookInfo>().bookData = MakeBook(id, 2, id, 1);
    card.AddChild("Image").EnsurePicture().color = {1, 1, 1, 1};
    card.Find("Image")->AddChild("IsOpenImage").EnsurePicture();
    card.AddChild("InfoPanel").EnsurePicture();
    return card;
  }
  // n cards at rest with card `selected` in front.
  void Rest(int n, int selected) {
    // Card ids start at 1, so -1 matches no stored book and set-up picks its default card.
    storage->currentBookId = -1;
    for (int i = 0; i < n; ++i) AddCard(i + 1);
    rt.RunFrame();
    swipe->currentSelected = -1;  // forces the layout pass
    swipe->ChangeSelected(selected);
    // Outlasts a transition, which is about half way at 0.5 s, so positions read afterwards are
    // final.
    rt.RunSeconds(1.2);
  }
  // Takes the index in the container, not the book id: set-up reverses the cards, so of three,
  // Card(0) holds id 3.
  Element& Card(int i) { return *container->Child(i); }
  float Y(int i) { return Swipe::CardY(Card(i)); }
  // Passes each step as its own OnDrag call, since the bounds are tested per step. The release is
  // left to the caller.
  void Drag(int i, std::vector<float> steps) {
    for (float dy : steps) swipe->OnDrag(Card(i), dy);
  }
};

TEST_F(Carousel, ThreeCardsAddedInOneFrameAreReversedAndTheStoredBookComesToTheFront) {
  storage->currentBookId = 2;
  AddCard(1);
  AddCard(2);
  AddCard(3);
  rt.RunFrame();
  ASSERT_EQ(swipe->pos.size(), 3u);
  EXPECT_EQ(Card(0).GetComponent<BookInfo>()->bookData.Id, 3);
  EXPECT_EQ(Card(1).GetComponent<BookInfo>()->bookData.Id, 2);
  EXPECT_EQ(Card(2).GetComponent<BookInfo>()->bookData.Id, 1);
  EXPECT_EQ(swipe->currentSelected, 1);
  EXPECT_EQ(storage->bookId, 2);
  EXPECT_EQ(swipe->progressBook->text->text, "Серия 2 из 5");
  EXPECT_EQ(swipe->resetSeriaButton->Child(0)->text->text, "Перезапустить серию 2");
  EXPECT_EQ(swipe->resetBookButton->Child(0)->text->text, "Перезапустить сезон 2");
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Y(1), 12.5f);
  // With index 1 in front, lower indexes wait 125 higher at scale 0.8 and half alpha, while higher
  // ones count as swiped away and rest at -1000.
  EXPECT_FLOAT_EQ(Card(1).scale.x, 1);
  EXPECT_FLOAT_EQ(Y(0), 137.5f);
  EXPECT_FLOAT_EQ(Card(0).scale.x, 0.8f);
  EXPECT_NEAR(Swipe::CardAlpha(Card(0)), 0.5f, 1e-5);
  EXPECT_NEAR(Card(0).Find("InfoPanel")->picture->color.a, 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(Y(2), -1000);
  EXPECT_NEAR(Swipe::CardAlpha(Card(2)), 0.7f, 1e-5);
  // The continue button opens the front card's book.
  ASSERT_EQ(swipe->continueButton->button->onClick.size(), 1u);
}

// 77 matches neither card, so the last index is chosen; after the reversal that is the card added
// first, id 1. CardY is the negated position.y, so -30 reads as 30.
TEST_F(Carousel, WithoutTheStoredBookTheLastCardIsInFrontAndNothingMoves) {
  storage->currentBookId = 77;
  AddCard(1).position = {0, -30};
  AddCard(2);
  rt.RunFrame();
  EXPECT_EQ(swipe->currentSelected, 1);
  EXPECT_EQ(Card(1).GetComponent<BookInfo>()->bookData.Id, 1);
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Y(1), 30);  // the spawner's place, no layout pass
}

// A card rests at 12.5, so down 10 leaves it at 2.5 and down 20 at -7.5. Above zero the release
// selects the next index, below zero the previous one. Both are clamped, so index 2 of three stays
// 2 and the card returns to 12.5.
TEST_F(Carousel, ReleaseDecidesBySignOfY) {
  struct Case {
    const char* what;
    int n, selected;
    std::vector<float> drag;
    int selectedAfter;
    float frontYAfterDrag;
  };
  const Case cases[] = {
      {"single card up", 1, 0, {30}, 0, 42.5f},
      {"single card down", 1, 0, {-30}, 0, -17.5f},
      {"down 10 brings the swiped-away card back", 3, 1, {-10}, 2, 2.5f},
      {"down 10 with none swiped away falls back", 3, 2, {-10}, 2, 2.5f},
      {"down 20 sends the card below", 3, 2, {-20}, 1, -7.5f},
      {"down 20 on card 0 falls back", 3, 0, {-20}, 0, -7.5f},
  };
  // The clearing loop relies on DestroyImmediate lowering ChildCount at once. The pos entries of
  // the old cards are dropped too, before Rest adds the next set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (container->ChildCount()) DestroyImmediate(container->Child(0));
    swipe->pos.clear();
    Rest(c.n, c.selected);
    ASSERT_EQ(swipe->currentSelected, c.selected);
    Drag(c.selected, c.drag);
    EXPECT_FLOAT_EQ(Y(c.selected), c.frontYAfterDrag);
    swipe->OnEndDrag(Card(c.selected));
    EXPECT_EQ(swipe->currentSelected, c.selectedAfter);
    rt.RunSeconds(1.2);
    EXPECT_FLOAT_EQ(Y(c.selectedAfter), 12.5f);
  }
}

TEST_F(Carousel, DragStepsStopAtTheBoundsAndMoveTheOthersByHalf) {
  Rest(3, 1);
  // 70 is still inside the bound of 75, so a step of 20 is taken whole and reaches 90. The others
  // move by 10 in opposite directions: 137.5 to 147.5 and -1000 to -1010.
  Swipe::SetCardY(Card(1), 70);
  Drag(1, {20});
  EXPECT_FLOAT_EQ(Y(1), 90);  // tested before the step
  EXPECT_FLOAT_EQ(Y(0), 147.5f);
  EXPECT_FLOAT_EQ(Y(2), -1010);
  Drag(1, {20});
  EXPECT_FLOAT_EQ(Y(1), 75);
  EXPECT_FLOAT_EQ(Y(0), 147.5f);  // the bound moves nobody else
  Swipe::SetCardY(Card(1), -80);
  Drag(1, {-5});
  EXPECT_FLOAT_EQ(Y(1), -75);
  Drag(1, {0});
  EXPECT_FLOAT_EQ(Y(1), -75);
  // Drags on a card behind the front one are ignored, and so is their release.
  Drag(0, {30});
  swipe->OnEndDrag(Card(0));
  EXPECT_FLOAT_EQ(Y(0), 147.5f);
  EXPECT_EQ(swipe->currentSelected, 1);
}

// Zero is neither above nor below, so the release changes no selection and starts no transition
// back to 12.5.
TEST_F(Carousel, ReleaseAtExactlyZeroStays) {
  Rest(3, 1);
  Swipe::SetCardY(Card(1), 0);
  swipe->OnEndDrag(Card(1));
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Y(1), 0);
  EXPECT_EQ(swipe->currentSelected, 1);
}

TEST_F(Carousel, ChangeSelectedClampsAndIgnoresTheSameIndex) {
  Rest(3, 1);
  swipe->ChangeSelected(-3);
  EXPECT_EQ(swipe->currentSelected, 0);
  swipe->ChangeSelected(8);
  EXPECT_EQ(swipe->currentSelected, 2);
  // A marker that a full selection pass would overwrite; it survives because index 2 is already
  // selected.
  swipe->progressBook->text->text = "unchanged";
  swipe->ChangeSelected(2);
  EXPECT_EQ(swipe->progressBook->text->text, "unchanged");
}

TEST_F(Carousel, FarSwipedAwayCardIsPlacedAtMinus900AndHidden) {
  Rest(3, 0);
  // Two places past the front card, the resting place is -2000, so -2500 lies beyond it. ScaleBook
  // puts the card at -900 and hides it, and the transition then runs from there to -2000.
  Swipe::SetCardY(Card(2), -2500);
  swipe->ScaleBook();
  EXPECT_FLOAT_EQ(Y(2), -900);
  EXPECT_FALSE(Card(2).activeSelf());
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Y(2), -2000);
}

TEST_F(Carousel, TransitionEasesAndARestartStartsFromTheCurrentValue) {
  Rest(2, 1);
  swipe->ChangeSelected(0);  // card 1 goes down to -1000
  rt.RunSeconds(0.5);
  float half = Y(1);
  // The midpoint is 12.5 - 506.25 = -493.75; the tolerance of 20 allows for frame steps.
  EXPECT_NEAR(half, 12.5f + (-1000 - 12.5f) * 0.5f, 20);
  swipe->ChangeSelected(1);  // back to the front from where it is
  rt.RunFrame();
  // A restart from the old start value, -1000 or 12.5, would jump by about 500 here.
  EXPECT_NEAR(Y(1), half, 5);
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Y(1), 12.5f);
}

// The book list is rebuilt while a card moves: its transition ends with it, and a card made in
// its place (perhaps at its address) starts from rest.
TEST_F(Carousel, ACardDestroyedMidTransitionEndsItsTransition) {
  Rest(2, 1);
  swipe->ChangeSelected(0);  // card 1 goes down to -1000
  rt.RunSeconds(0.3);
  DestroyImmediate(&Card(1));
  Element& fresh = AddCard(9);
  // A leftover transition would pull this card towards -1000 or change its scale during the wait
  // below.
  fresh.position = {0, 0};
  rt.RunSeconds(1.2);
  EXPECT_FLOAT_EQ(Swipe::CardY(fresh), 0);
  EXPECT_FLOAT_EQ(fresh.scale.x, 1);
}

}  // namespace
}  // namespace fw::test
