#include "platform/picture_worker.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/tls_fixture.h"

namespace fw {
namespace {

std::shared_ptr<const std::vector<uint8_t>> Png(int w, int h, uint32_t rgba = 0x336699ff) {
  return std::make_shared<const std::vector<uint8_t>>(StandardImageCodec().EncodePng(*Image::Make(w, h, rgba)));
}

std::shared_ptr<const std::vector<uint8_t>> Jpeg(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0x80);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  auto out = std::make_shared<const std::vector<uint8_t>>(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct WorkerWorld {
  Runtime rt;  // the manual clock: a frame waits for the queue
  PictureWorker worker{rt};
  test::TempDir dir;
  std::filesystem::path File(const std::string& name) const { return std::filesystem::path(dir.path()) / name; }
};

// The frame thread never decodes: while the worker is held, frames go on and the picture does not
// come; once it runs, the next frame takes it.
TEST(PictureWorker, DecodesOffTheFrameThreadAndTheNextFrameTakesIt) {
  WorkerWorld w;
  w.worker.Hold(true);
  Async<PictureResult> r = w.worker.Submit({.bytes = Png(6, 4), .store = w.File("a/b.png")});
  w.rt.RunFrames(3);
  EXPECT_FALSE(r.Done());
  EXPECT_EQ(w.worker.Pending(), 1u);
  EXPECT_FALSE(std::filesystem::exists(w.File("a/b.png")));
  w.worker.Hold(false);
  w.rt.RunFrame();
  ASSERT_TRUE(r.Done());
  ASSERT_TRUE(r.Result().image);
  EXPECT_EQ(r.Result().image->width, 6);
  EXPECT_EQ(r.Result().image->height, 4);
  EXPECT_TRUE(r.Result().stored);
  EXPECT_EQ(ReadAll(w.File("a/b.png")), *Png(6, 4));  // a PNG is stored as it came
  EXPECT_EQ(w.worker.Pending(), 0u);
}

TEST(PictureWorker, WhatDoesNotDecodeIsAFailureAndNothingIsStored) {
  auto png = Png(8, 8);
  struct Case {
    const char* name;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    bool read;
  };
  const std::vector<Case> cases = {
      {"text", std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'h', 'i'}), true},
      {"empty", std::make_shared<const std::vector<uint8_t>>(), true},
      {"a PNG cut short", std::make_shared<const std::vector<uint8_t>>(png->begin(), png->begin() + 40), true},
      {"a JPEG header alone", std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0xff, 0xd8, 0xff}),
       true},
      {"a file that is not there", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerWorld w;
    PictureJob job{.bytes = c.bytes, .store = w.File("x.png")};
    if (!c.bytes) job.source = w.File("missing.png");
    Async<PictureResult> r = w.worker.Submit(std::move(job));
    w.rt.RunFrame();
    ASSERT_TRUE(r.Done());
    EXPECT_FALSE(r.Result().image);
    EXPECT_EQ(r.Result().read, c.read);
    EXPECT_FALSE(r.Result().stored);
    EXPECT_FALSE(std::filesystem::exists(w.File("x.png")));
  }
}

TEST(PictureWorker, AFileIsReadOnTheWorkerAndAnotherFormatIsStoredAsPng) {
  WorkerWorld w;
  auto png = Png(3, 2, 0x102030ff);
  std::ofstream(w.File("in.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  Async<PictureResult> copy = w.worker.Submit({.source = w.File("in.png"), .store = w.File("copy.png")});
  Async<PictureResult> jpeg = w.worker.Submit({.bytes = Jpeg(5, 3), .store = w.File("jpeg.png")});
  w.rt.RunFrame();
  ASSERT_TRUE(copy.Done() && copy.Result().image);
  EXPECT_EQ(copy.Result().image->pixels[0], 0x10);
  EXPECT_EQ(ReadAll(w.File("copy.png")), *png);
  ASSERT_TRUE(jpeg.Done() && jpeg.Result().image && jpeg.Result().stored);
  ImagePtr stored =
      StandardImageCodec().DecodePng(ReadAll(w.File("jpeg.png")).data(), ReadAll(w.File("jpeg.png")).size());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pixels, jpeg.Result().image->pixels);
}

// A job whose state was let go (its routine went with its screen) before it started is skipped:
// nothing is decoded or stored, and nothing is completed afterwards.
TEST(PictureWorker, AJobDroppedBeforeItStartsIsSkipped) {
  WorkerWorld w;
  w.worker.Hold(true);
  Async<PictureResult> kept = w.worker.Submit({.bytes = Png(2, 2), .store = w.File("kept.png")});
  { Async<PictureResult> dropped = w.worker.Submit({.bytes = Png(2, 2), .store = w.File("dropped.png")}); }
  w.worker.Hold(false);
  w.rt.RunFrame();
  EXPECT_TRUE(kept.Done());
  EXPECT_TRUE(std::filesystem::exists(w.File("kept.png")));
  EXPECT_FALSE(std::filesystem::exists(w.File("dropped.png")));
  EXPECT_EQ(w.worker.Pending(), 0u);
}

// A nearest-pixel stand-in for the window's filter.
ImagePtr Nearest(const Image& image, int w, int h) {
  auto out = Image::Make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out->pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
            image.pixels[(static_cast<std::size_t>(y * image.height / h) * image.width + x * image.width / w) * 4 + c];
  return out;
}

// A decoded picture is kept at the window's scale of its size, with the size it came at for the
// layout; the stored file keeps the full picture.
TEST(PictureWorker, KeepsThePictureAtTheWindowsScaleAndStoresItWhole) {
  struct Case {
    const char* name;
    float scale;
    int w, h;  // kept
  };
  const std::vector<Case> cases = {
      {"half", 0.5f, 50, 30},
      {"a third, rounded as the window rounds a drawn size", 1 / 3.0f, 33, 20},
      {"full size", 1, 101, 60},
      {"larger than full: full", 2, 101, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime rt;
    PictureWorker worker(rt, 1, Nearest);
    worker.KeepAt([&c] { return c.scale; });
    test::TempDir dir;
    const auto file = std::filesystem::path(dir.path()) / "p.png";
    Async<PictureResult> r = worker.Submit({.bytes = Png(101, 60), .store = file});
    rt.RunFrame();
    ASSERT_TRUE(r.Done() && r.Result().image);
    const Image& kept = *r.Result().image;
    EXPECT_EQ(kept.width, c.w);
    EXPECT_EQ(kept.height, c.h);
    EXPECT_EQ(kept.pixels.size(), static_cast<std::size_t>(c.w) * c.h * 4);
    EXPECT_EQ(kept.SourceWidth(), 101);
    EXPECT_EQ(kept.SourceHeight(), 60);
    EXPECT_EQ(ReadAll(file), *Png(101, 60));
  }
  // Without a filter the picture stays whole.
  Runtime rt;
  PictureWorker worker(rt);
  worker.KeepAt([] { return 0.5f; });
  Async<PictureResult> r = worker.Submit({.bytes = Png(8, 6)});
  rt.RunFrame();
  ASSERT_TRUE(r.Done() && r.Result().image);
  EXPECT_EQ(r.Result().image->width, 8);
}

// Many jobs from the frame thread while the worker's threads run and frames take results: every
// job completes once, with its own picture.
TEST(PictureWorker, ManyJobsEachCompleteWithTheirOwnPicture) {
  Runtime rt({.clock = ClockMode::Real});  // frames do not wait: results arrive while frames run
  PictureWorker worker(rt, 3);
  std::vector<Async<PictureResult>> results;
  for (int i = 1; i <= 40; ++i) {
    results.push_back(worker.Submit({.bytes = Png(i, 1)}));
    if (i % 7 == 0) results.erase(results.begin());  // some let go on the way
    rt.RunFrame();
  }
  ASSERT_TRUE(rt.RunUntil(
      [&] {
        for (const auto& r : results)
          if (!r.Done()) return false;
        return true;
      },
      30));
  for (const auto& r : results) {
    ASSERT_TRUE(r.Result().image);
    EXPECT_EQ(r.Result().image->height, 1);
  }
  EXPECT_EQ(results.back().Result().image->width, 40);
}

}  // namespace
}  // namespace fw
