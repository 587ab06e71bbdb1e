/*
 * Turns PNG and JPEG bytes into RGBA pictures, and pictures back into PNG bytes, over libspng and
 * libjpeg-turbo. Decode picks a decoder by the leading bytes. Both decoders read the header first,
 * check its dimensions against the size caps and only then allocate the pixels. Library contexts
 * sit in small scope-bound holders, so an early return still frees them, and no state is kept
 * between calls.
 */
#include "platform/image_codec.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

namespace fw {

namespace {

// The sides are tested before the product, so w * h cannot overflow. A 16384 x 1024 picture lands
// exactly on the pixel cap and passes; 16384 x 1025 is refused.
bool SizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= StandardImageCodec::kMaxSide && h <= StandardImageCodec::kMaxSide &&
         w * h <= StandardImageCodec::kMaxPixels;
}

struct SpngCtx {
  spng_ctx* ctx;
  explicit SpngCtx(int flags) : ctx(spng_ctx_new(flags)) {}
  ~SpngCtx() {
    if (ctx) spng_ctx_free(ctx);
  }
};

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
};

}  // namespace

ImagePtr StandardImageCodec::Decode(const std::vector<uint8_t>& bytes) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length test comes first so that memcmp stays inside a short buffer.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes.data(), bytes.size());
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
    return DecodeJpeg(bytes.data(), bytes.size());
  return nullptr;
}

ImagePtr StandardImageCodec::DecodePng(const uint8_t* data, std::size_t size) {
  SpngCtx c(0);
  if (!c.ctx) return nullptr;
  spng_set_image_limits(c.ctx, kMaxSide, kMaxSide);
  spng_set_chunk_limits(c.ctx, 16u << 20, 64u << 20);
  // Ancillary chunks with bad checksums are skipped rather than failing the whole picture.
  spng_set_crc_action(c.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  // libspng calls return nonzero on error. The context reads from data without copying it, so the
  // bytes must outlive the decode.
  if (spng_set_png_buffer(c.ctx, data, size)) return nullptr;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c.ctx, &ihdr) || !SizeAllowed(ihdr.width, ihdr.height)) return nullptr;
  std::size_t outSize = 0;
  if (spng_decoded_image_size(c.ctx, SPNG_FMT_RGBA8, &outSize)) return nullptr;
  // Keeps the rule that pixels holds exactly width * height * 4 bytes, which EncodePng checks too.
  if (outSize != std::size_t{ihdr.width} * ihdr.height * 4) return nullptr;
  auto image = std::make_shared<Image>();
  image->width = static_cast<int>(ihdr.width);
  image->height = static_cast<int>(ihdr.height);
  image->pixels.resize(outSize);
  // SPNG_DECODE_TRNS carries transparency from a tRNS chunk into the alpha channel.
  if (spng_decode_image(c.ctx, image->pixels.data(), outSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return nullptr;
  return image;
}

ImagePtr StandardImageCodec::DecodeJpeg(const uint8_t* data, std::size_t size) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return nullptr;
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  auto* src = const_cast<unsigned char*>(data);  // the API is not const-correct; it only reads
  if (tjDecompressHeader3(tj.h, src, static_cast<unsigned long>(size), &w, &h, &subsampling, &colorspace) != 0)
    return nullptr;
  // A negative dimension would become a huge unsigned value here and be refused as well.
  if (!SizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return nullptr;
  auto image = std::make_shared<Image>();
  image->width = w;
  image->height = h;
  image->pixels.resize(static_cast<std::size_t>(w) * h * 4);
  // Warnings (a truncated file among them) fail too: a half-grey picture is worse than none.
  int flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  // Pitch 0 means tightly packed rows of w * 4 bytes, matching the buffer's size.
  if (tjDecompress2(tj.h, src, static_cast<unsigned long>(size), image->pixels.data(), w, 0, h, TJPF_RGBA, flags) != 0)
    return nullptr;
  return image;
}

std::vector<uint8_t> StandardImageCodec::EncodePng(const Image& image) {
  if (image.Empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) return {};
  SpngCtx c(SPNG_CTX_ENCODER);
  if (!c.ctx) return {};
  spng_set_option(c.ctx, SPNG_ENCODE_TO_BUFFER, 1);
  // Fast settings: pictures are cached on disk and screenshots are written while running.
  spng_set_option(c.ctx, SPNG_IMG_COMPRESSION_LEVEL, 3);
  spng_set_option(c.ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(c.ctx, &ihdr)) return {};
  // SPNG_FMT_PNG says the pixels are already in the layout the header describes, so the 8-bit RGBA
  // set above must match Image. FINALIZE writes the closing chunk.
  if (spng_encode_image(c.ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) return {};
  std::size_t length = 0;
  int error = 0;
  // The caller owns this malloc'd buffer, hence the copy and std::free.
  void* buffer = spng_get_png_buffer(c.ctx, &length, &error);
  if (!buffer || error) {
    std::free(buffer);
    return {};
  }
  std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  std::free(buffer);
  return out;
}

}  // namespace fw
