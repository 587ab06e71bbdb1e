/*
 * Checks the codec on pictures and byte strings built in memory, with no sample files. PNG input
 * comes from the codec's own encoder, and JPEG input from libjpeg-turbo, so JPEG decoding is
 * tested against an independent encoder. The failure tests damage or rewrite those bytes and
 * expect a null image. The helpers that edit a PNG depend on its header chunk coming first, at
 * fixed offsets.
 */
#include "platform/image_codec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

namespace fw {
namespace {

// Both sides must be at least 2, because the red and green ramps divide by w - 1 and h - 1. Alpha
// alternates between 255 and 128 by column, so a codec that drops or premultiplies alpha fails the
// round trip.
ImagePtr Gradient(int w, int h) {
  auto image = Image::Make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Widened before multiplying, so the index is computed in size_t rather than int.
      uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) & 0xff);
      p[3] = static_cast<uint8_t>(x % 2 ? 128 : 255);
    }
  return image;
}

std::vector<uint8_t> MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The pitch of 0 means tightly packed rows, and the null jpeg pointer lets the library allocate
  // the output. Full chroma sampling at quality 95 keeps the colour close to the input.
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  // Copied out first, because tjFree releases the library's buffer.
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(ImageCodecTest, PngRoundTripKeepsEveryPixel) {
  StandardImageCodec codec;
  ImagePtr original = Gradient(37, 23);  // odd sizes catch row-stride mistakes
  std::vector<uint8_t> png = codec.EncodePng(*original);
  ASSERT_FALSE(png.empty());
  ImagePtr decoded = codec.Decode(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 37);
  EXPECT_EQ(decoded->height, 23);
  EXPECT_EQ(decoded->pixels, original->pixels);
}

TEST(ImageCodecTest, JpegDecodesToOpaqueRgba) {
  StandardImageCodec codec;
  ImagePtr decoded = codec.Decode(MakeJpeg(40, 30, 200, 40, 90));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 40);
  EXPECT_EQ(decoded->height, 30);
  // The pixel at x 20, y 15, byte offset 2480, well inside the picture. JPEG is lossy, hence the
  // tolerance of 3 on the colours, while alpha must be exactly 255.
  const uint8_t* p = &decoded->pixels[(15 * 40 + 20) * 4];
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_NEAR(p[2], 90, 3);
  EXPECT_EQ(p[3], 255);
}

TEST(ImageCodecTest, BytesThatDoNotDecodeGiveNoImage) {
  StandardImageCodec codec;
  std::vector<uint8_t> png = codec.EncodePng(*Gradient(64, 64));
  std::vector<uint8_t> jpeg = MakeJpeg(64, 64, 10, 20, 30);
  auto cut = [](std::vector<uint8_t> v, std::size_t keep) {
    v.resize(keep);
    return v;
  };
  auto flipped = [](std::vector<uint8_t> v, std::size_t at) {
    v[at] ^= 0xff;
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // PNG offsets: 8 bytes of signature, 4 of length, 4 of type and 13 of header data put the
  // checksum at 29. Cutting at 20 keeps the width but loses the height.
  const Case cases[] = {
      {"empty", {}},
      {"text", {'<', 'h', 't', 'm', 'l', '>'}},
      {"png signature only", cut(png, 8)},
      {"png cut in the header", cut(png, 20)},
      {"png cut in the pixel data", cut(png, png.size() / 2)},
      {"png with a broken header checksum", flipped(png, 29)},
      {"jpeg marker only", cut(jpeg, 3)},
      {"jpeg cut in the scan", cut(jpeg, jpeg.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codec.Decode(c.bytes), nullptr);
  }
}

TEST(ImageCodecTest, HugeDeclaredSizeIsRefusedWithoutAllocating) {
  StandardImageCodec codec;
  std::vector<uint8_t> png = codec.EncodePng(*Gradient(4, 4));
  // Each byte is widened to uint32_t before its shift; as an int, a byte of 128 or more shifted by
  // 24 would not fit.
  auto stored = [&] { return uint32_t{png[29]} << 24 | uint32_t{png[30]} << 16 | uint32_t{png[31]} << 8 | png[32]; };
  ASSERT_EQ(Crc32(&png[12], 17), stored());  // the checksum below is computed right
  // IHDR width and height at offsets 16 and 20, big-endian, with a valid header checksum.
  auto claiming = [png](uint32_t w, uint32_t h) mutable {
    // The top byte goes first: 100000 is 0x000186a0, stored as 00 01 86 a0. Both fields are
    // rewritten on each call, so nothing of an earlier claim remains in the lambda's copy. The
    // checksum is then renewed, or the header would be refused for that instead of its size.
    for (int i = 0; i < 4; ++i) {
      png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
      png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    uint32_t crc = Crc32(&png[12], 17);  // chunk type and data
    png[29] = crc >> 24, png[30] = (crc >> 16) & 0xff, png[31] = (crc >> 8) & 0xff, png[32] = crc & 0xff;
    return png;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // 4097 x 4096 is 16,781,312 pixels, one column of 4096 more than a square of side 4096.
  const Case cases[] = {
      {"png 100000 x 4", claiming(100000, 4)},
      {"png 5000 x 5000", claiming(5000, 5000)},
      // A whole, valid picture just over the pixel cap (it would decode without the cap).
      {"jpeg 4097 x 4096", MakeJpeg(4097, 4096, 10, 20, 30)},
      // 25 bytes found by the fuzzer: a baseline frame header of 4101 x 6400 and an empty scan,
      // which made the decoder allocate 105 MB before it failed.
      {"jpeg 4101 x 6400", {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x19, 0x00, 0x10, 0x05, 0x01, 0x01,
                            0x11, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x3f, 0x00, 0x00, 0xff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codec.Decode(c.bytes), nullptr);
  }
  // At the cap a picture still decodes.
  EXPECT_TRUE(codec.Decode(codec.EncodePng(*Image::Make(4096, 2))));
}

TEST(ImageCodecTest, EncodingAnInconsistentImageFails) {
  StandardImageCodec codec;
  Image broken;
  broken.width = 10;
  broken.height = 10;
  // A 10 x 10 RGBA picture needs 400 bytes. An encoder going by width and height alone would read
  // 388 bytes past these 12.
  broken.pixels.resize(12);
  EXPECT_TRUE(codec.EncodePng(broken).empty());
  EXPECT_TRUE(codec.EncodePng(Image{}).empty());
}

}  // namespace
}  // namespace fw
