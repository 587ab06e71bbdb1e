// Drawing and picture decoding: a full 1080x1920 screen with the software renderer, and the
// PNG codec on a picture of that size.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/image_codec.h"
#include "platform/sdl/window.h"

namespace {

// A picture with gradients and grain, so the PNG compresses like a painted background.
fw::ImagePtr Painting(int w, int h) {
  auto image = fw::Image::Make(w, h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      int grain = static_cast<int>(rng() % 9);
      p[0] = static_cast<uint8_t>(x * 200 / w + grain);
      p[1] = static_cast<uint8_t>(y * 180 / h + grain);
      p[2] = static_cast<uint8_t>(120 + (x ^ y) % 60);
      p[3] = 255;
    }
  return image;
}

// A reader-like screen: a background, two figures, a dialogue panel with text, three choices.
void BuildScreen(fw::Element& root, fw::ImagePtr background, fw::ImagePtr figure) {
  fw::Element& bg = root.AddChild("Background");
  bg.size = {1080, 1920};
  bg.EnsurePicture().image = background;
  for (int i = 0; i < 2; ++i) {
    fw::Element& f = root.AddChild("Figure" + std::to_string(i));
    f.position = {60.0f + i * 480, 500};
    f.size = {520, 1100};
    f.EnsurePicture().image = figure;
  }
  fw::Element& panel = root.AddChild("Panel");
  panel.position = {40, 1300};
  panel.size = {1000, 560};
  panel.EnsurePicture().color = {0, 0, 0, 0.6f};
  fw::Element& text = panel.AddChild("Text");
  text.size = panel.size;
  fw::Text& t = text.EnsureText();
  t.text = "Она открыла дверь и увидела, что в комнате никого нет. Только письмо лежало на столе.";
  t.color = {1, 1, 1, 1};
  t.fontSize = 48;
  t.marginLeft = t.marginRight = t.marginTop = 40;
  for (int i = 0; i < 3; ++i) {
    fw::Element& b = root.AddChild("Choice" + std::to_string(i));
    b.position = {140, 700.0f + i * 180};
    b.size = {800, 150};
    b.EnsurePicture().color = {0.9f, 0.4f, 0.5f, 0.9f};
    fw::Text& bt = b.EnsureText();
    bt.text = "Ответ номер " + std::to_string(i + 1);
    bt.align = fw::TextAlign::Center;
    bt.color = {1, 1, 1, 1};
  }
}

void BM_DrawFullScreen(benchmark::State& state) {
  fw::Runtime rt;
  fw::Window window(rt, {.headless = true, .width = 1080, .height = 1920});
  if (!window.Ok()) {
    state.SkipWithError(window.Error().c_str());
    return;
  }
  BuildScreen(rt.ScreenRoot(), Painting(1080, 1920), Painting(260, 550));
  window.Draw(rt.ScreenRoot(), rt.PersistentRoot());  // textures and text made once
  fw::Element* panel = rt.FindElement("Panel");
  for (auto _ : state) {
    panel->alpha = panel->alpha > 0.5f ? 0.4f : 0.9f;  // a fade step: same textures, new blend
    window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
  }
}
BENCHMARK(BM_DrawFullScreen)->Unit(benchmark::kMillisecond);

// The reader screen at the default window size with every layer it draws: a background, a
// middle ground, three figures (one half-faded), a foreground, the dialogue panel with its name
// plate and text, three choices and the top bar. Pictures are at their source size, as
// downloaded. Argument 0: the panel fades (same textures, new blend); 1: the dialogue text
// types on, a new label every frame; 2: the typewriter reveal as the reader draws it, the whole
// text laid out once and one more letter drawn each frame.
void BM_DrawReaderScreen540x960(benchmark::State& state) {
  fw::Runtime rt;
  fw::Window window(rt, {.headless = true, .width = 540, .height = 960});
  if (!window.Ok()) {
    state.SkipWithError(window.Error().c_str());
    return;
  }
  fw::Element& root = rt.ScreenRoot();
  BuildScreen(root, Painting(1080, 1920), Painting(780, 1650));
  fw::Element& middle = root.AddChild("Middle");
  middle.size = {1080, 1920};
  auto haze = Painting(1080, 1920);
  for (std::size_t i = 3; i < haze->pixels.size(); i += 4) haze->pixels[i] = static_cast<uint8_t>(i % 255);
  middle.EnsurePicture().image = haze;
  middle.SetSiblingIndex(1);
  fw::Element& third = root.AddChild("Figure2");
  third.position = {300, 450};
  third.size = {520, 1100};
  third.alpha = 0.5f;
  third.EnsurePicture().image = Painting(780, 1650);
  fw::Element& front = root.AddChild("Foreground");
  front.position = {0, 1500};
  front.size = {1080, 420};
  front.EnsurePicture().image = haze;
  fw::Element& plate = root.AddChild("NamePlate");
  plate.position = {60, 1220};
  plate.size = {420, 100};
  plate.EnsurePicture().color = {0.1f, 0.1f, 0.1f, 0.85f};
  fw::Text& name = plate.EnsureText();
  name.text = "Алиса";
  name.align = fw::TextAlign::Center;
  name.color = {1, 1, 1, 1};
  fw::Element& bar = root.AddChild("TopBar");
  bar.size = {1080, 120};
  bar.EnsurePicture().color = {0, 0, 0, 0.5f};
  fw::Text& title = bar.EnsureText();
  title.text = "Глава 1";
  title.align = fw::TextAlign::Center;
  title.color = {1, 1, 1, 1};
  fw::Text* typing = &rt.FindElement("Text")->text.value();
  const std::string full = typing->text;
  window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
  window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
  std::size_t shown = 0;
  fw::Element* panel = rt.FindElement("Panel");
  for (auto _ : state) {
    if (state.range(0) == 0) {
      panel->alpha = panel->alpha > 0.5f ? 0.4f : 0.9f;
      window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
      continue;
    }
    if (state.range(0) == 2) {
      typing->revealed = typing->revealed >= 85 ? 1 : typing->revealed + 1;  // the line's 85 letters
      window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
      continue;
    }
    shown = shown + 2 > full.size() ? 2 : shown + 2;  // whole UTF-8 letters: the text is Cyrillic and spaces
    while (shown < full.size() && (static_cast<unsigned char>(full[shown]) & 0xC0) == 0x80) ++shown;
    typing->text = full.substr(0, shown);
    window.Draw(rt.ScreenRoot(), rt.PersistentRoot());
  }
}
BENCHMARK(BM_DrawReaderScreen540x960)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DecodePng1080x1920(benchmark::State& state) {
  fw::StandardImageCodec codec;
  std::vector<uint8_t> png = codec.EncodePng(*Painting(1080, 1920));
  for (auto _ : state) benchmark::DoNotOptimize(codec.Decode(png));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1080 * 1920 * 4);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DecodePng1080x1920)->Unit(benchmark::kMillisecond);

void BM_EncodePng1080x1920(benchmark::State& state) {
  fw::StandardImageCodec codec;
  fw::ImagePtr image = Painting(1080, 1920);
  for (auto _ : state) benchmark::DoNotOptimize(codec.EncodePng(*image));
}
BENCHMARK(BM_EncodePng1080x1920)->Unit(benchmark::kMillisecond);

}  // namespace
