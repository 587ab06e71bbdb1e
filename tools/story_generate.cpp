/*
 * Builds a series document in memory, with step ids counting up from 1000 and a pattern that
 * repeats every ten steps. Each pass of the loop picks a step's content from its position in the
 * pattern, then links the step to what follows. The last step becomes an end of series or, with
 * `loop`, leads back to the first. The same arguments give the same document, so measurements can
 * be repeated.
 */
#include "story_generate.h"

#include <string>

namespace fw::tool {

namespace {

Variable MakeVariable(int32_t id, std::string set, std::string name, std::string title, std::string value) {
  Variable v;
  v.Id = id;
  v.Set = std::move(set);
  v.Name = std::move(name);
  v.Title = std::move(title);
  v.Default = std::move(value);
  return v;
}

}  // namespace

ListStory GenerateSeries(int steps, bool loop) {
  ListStory doc;
  doc.Variables = {
      MakeVariable(1, "Stats", "Charm", "Обаяние", "1"),
      MakeVariable(2, "Relationship", "RelLeo", "Отношения с Лео", "0"),
      MakeVariable(3, "Choices", "metLeo", "", "0"),
      MakeVariable(4, "Process", "chapter", "", "0"),
      MakeVariable(5, "Names", "name", "", ""),
      MakeVariable(6, "Background", "screen", "", "1"),
  };
  Hero gg;
  gg.Id = 1;
  gg.Type = 1;
  gg.Title = "Алиса";
  gg.Name = "GG";
  Hero leo;
  leo.Id = 2;
  leo.Type = 0;
  leo.Title = "Лео";
  leo.Name = "Leo";
  doc.Heroes = {gg, leo};
  for (int32_t i = 1; i <= 5; ++i) doc.Backgrounds.push_back({i, "https://127.0.0.1/bg" + std::to_string(i) + ".png"});

  const int32_t firstId = 1000;
  const std::string line = "Дождь стучал по крыше, и NameGG смотрела, как капли стекают по стеклу.";
  doc.Steps.reserve(static_cast<std::size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    Step s;
    s.Id = firstId + i;
    // Zero means no follower, which cannot clash with a step because ids start at 1000.
    const int32_t next = i + 1 < steps ? s.Id + 1 : (loop ? firstId : 0);
    const bool last = i + 1 == steps;
    switch (i % 10) {
      case 0:
        s.Type = kStepTitled;
        s.Title = "Глава " + std::to_string(i / 10 + 1);
        s.Text = line;
        // With i = 60 the title carries number 7 and the background is 1 + 6 % 5 = 2.
        s.Bg = 1 + (i / 10) % 5;
        break;
      case 3:
        s.Hero = "2";
        s.Text = "Лео: " + line;
        s.Out = "Relationship.RelLeo=+1;OutfitLeo.emotion=2";
        break;
      case 5:
        s.Hero = "1";
        s.Text = line;
        s.Out = "Stats.Charm=+1;Choices.metLeo=1;Process.chapter=" + std::to_string(i % 7);
        break;
      case 7:
        // A silent branch point: both ways rejoin at the next step but one.
        if (!last && i + 2 < steps) {
          s.Conns = {s.Id + 1, s.Id + 2};
        }
        break;
      case 8:
        s.In = "Choices.metLeo && Stats.Charm >= 3";
        s.Text = line;
        break;
      case 9:
        s.In = "!(Choices.metLeo) | Relationship.Leo > 100";
        s.Text = line;
        break;
      default:
        s.Text = line;
        break;
    }
    // A branch point keeps its two links. Step 1008 normally goes to 1010, but in a document of
    // ten steps it goes to 1009, the last one.
    if (s.Conns.empty()) {
      if (i % 10 == 8 && !last) {
        s.Conns = {i + 2 < steps ? s.Id + 2 : next};  // skip the other way of the branch
      } else if (next != 0) {
        s.Conns = {next};
      }
    }
    if (last && !loop) {
      // The end type replaces the one the pattern chose, while text, speaker and effects stay.
      s.Type = kStepEnd;
      s.Conns.clear();
    }
    doc.Steps.push_back(std::move(s));
  }
  return doc;
}

}  // namespace fw::tool
