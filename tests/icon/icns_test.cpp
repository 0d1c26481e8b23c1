// macOS icons (.icns): what the writer stores reads back exactly, every kind of image entry decodes
// (JPEG 2000 made here with OpenJPEG's encoder), and damaged or hostile files are refused with
// one line that names what is wrong.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "icon/icns.h"
#include "icon/icon_blocks.h"
#include "tests/support/support.h"

namespace {

// A picture with every kind of pixel: opaque gradients, half-transparent and clear corners.
RgbaBitmap Sample(int side) {
  // Red rises with x and green with y, blue is 200 where x + y is a multiple of 7 and 40
  // elsewhere; at side 16, columns 0 to 3 are clear, and rows 0 to 3 of the other columns have
  // alpha 128.
  RgbaBitmap image(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = image.At(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / side);
      p[1] = static_cast<std::uint8_t>(y * 255 / side);
      p[2] = static_cast<std::uint8_t>((x + y) % 7 == 0 ? 200 : 40);
      p[3] = x < side / 4 ? 0 : (y < side / 4 ? 128 : 255);
      // Colours under alpha 0 are made black, so an entry that keeps its colours apart from its
      // alpha can still read back equal to Sample.
      if (p[3] == 0) p[0] = p[1] = p[2] = 0;
    }
  return image;
}

// Writes v as four bytes, most significant first: 264 becomes 00 00 01 08.
void PutBig(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The type is not checked for length, so a test can write any four bytes as a type, or a wrong
// number of them.
struct RawEntry {
  std::string type;
  Bytes data;
};
// An icns file of the entries as given; `lengthDelta` is added to the header's length.
Bytes IcnsOf(const std::vector<RawEntry>& entries, std::int64_t lengthDelta = 0) {
  // The file's length field is left at zero here and filled in once all entries are written.
  Bytes out = {'i', 'c', 'n', 's', 0, 0, 0, 0};
  for (const RawEntry& e : entries) {
    out.insert(out.end(), e.type.begin(), e.type.end());
    // An entry's length counts its own 8 bytes of type and length, so a 256-byte payload is given
    // as 264.
    PutBig(out, static_cast<std::uint32_t>(e.data.size() + 8));
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  // The total includes the file's 8-byte header; with lengthDelta 1 the header claims one byte
  // more than the file holds.
  const auto total = static_cast<std::uint32_t>(static_cast<std::int64_t>(out.size()) + lengthDelta);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(total >> (24 - 8 * k));
  return out;
}

// Every fourth byte from index 3 is a pixel's alpha, in row order, which is the layout of a mask
// entry: 256 bytes for 16 x 16.
Bytes Alpha(const RgbaBitmap& image) {
  Bytes alpha;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) alpha.push_back(image.pixels[i]);
  return alpha;
}

// Runs of OpenJPEG's encoder write into this buffer.
struct Sink {
  Bytes bytes;
  // The write position; a seek can move it back over bytes already written.
  std::size_t at = 0;
};
OPJ_SIZE_T SinkWrite(void* data, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  // The buffer grows only when a write passes its end, so a write after a seek back overwrites
  // earlier bytes instead of appending.
  if (s->bytes.size() < s->at + n) s->bytes.resize(s->at + n);
  std::memcpy(s->bytes.data() + s->at, data, n);
  s->at += n;
  return n;
}
OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* user) {
  // A skip only moves the position; the next write's resize fills the gap with zeros.
  static_cast<Sink*>(user)->at += static_cast<std::size_t>(n);
  return n;
}
OPJ_BOOL SinkSeek(OPJ_OFF_T to, void* user) {
  static_cast<Sink*>(user)->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// The image as a lossless JP2 file (RGBA components), written by OpenJPEG.
Bytes Jp2(const RgbaBitmap& image) {
  // One component per RGBA channel, each at full resolution (dx and dy of 1) with 8 bits a sample.
  opj_image_cmptparm_t parts[4] = {};
  for (auto& p : parts) {
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(image.width);
    p.h = static_cast<OPJ_UINT32>(image.height);
    p.prec = 8;
  }
  opj_image_t* j = opj_image_create(4, parts, OPJ_CLRSPC_SRGB);
  // The image area is set to the bitmap's size, so the encoder sees all width x height samples.
  j->x1 = static_cast<OPJ_UINT32>(image.width);
  j->y1 = static_cast<OPJ_UINT32>(image.height);
  // Marks the fourth component as alpha rather than as a fourth colour.
  j->comps[3].alpha = 1;
  // Splits the interleaved RGBA bytes into four planes: channel c of pixel i is at pixels[i * 4 +
  // c].
  for (std::size_t i = 0; i < image.pixels.size() / 4; ++i)
    for (int c = 0; c < 4; ++c) j->comps[c].data[i] = image.pixels[i * 4 + c];
  opj_cparameters_t parameters;
  // OpenJPEG's default encoder parameters are lossless, which the exact pixel comparisons below
  // depend on.
  opj_set_default_encoder_parameters(&parameters);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &parameters, j);
  Sink sink;
  // An output stream (OPJ_FALSE) with a 64 KB buffer, sending its bytes to the Sink callbacks.
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_write_function(stream, SinkWrite);
  opj_stream_set_skip_function(stream, SinkSkip);
  opj_stream_set_seek_function(stream, SinkSeek);
  // No free function is given because the Sink lives on this function's stack.
  opj_stream_set_user_data(stream, &sink, nullptr);
  // Each step runs only if the ones before it succeeded.
  const bool ok = opj_start_compress(codec, j, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  // All OpenJPEG objects are destroyed whether or not encoding worked; a failure shows up as a
  // failed expectation, and whatever bytes were written are still returned.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(j);
  EXPECT_TRUE(ok);
  return sink.bytes;
}

// Reads the entry list and decodes one entry, for files where only one index is of interest.
RgbaBitmap DecodeOnly(const Bytes& file, std::size_t entry) {
  return icns::DecodeEntry(file, icns::ReadEntries(file), entry);
}

// Sizes are asserted first, so the pixel vectors are compared only when they match, and a mismatch
// gives one failure rather than one per pixel.
void ExpectSamePixels(const RgbaBitmap& got, const RgbaBitmap& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  EXPECT_TRUE(got.pixels == want.pixels) << what;
}

TEST(Icns, WrittenFileReadsBackEveryEntryExactly) {
  std::vector<icns::SideImage> images;
  // Each side comes both as a bitmap and as PNG bytes, so the writer can store it in whichever
  // form its entry type needs.
  for (int side : icns::WrittenSides())
    images.push_back({side, Sample(side), EncodePng(Sample(side), PngChannels::Rgba)});
  const Bytes file = icns::IcnsFileBytes(images);
  const std::vector<icns::Entry> entries = icns::ReadEntries(file);
  std::vector<std::string> types;
  for (const icns::Entry& e : entries) types.push_back(e.type);
  // Small sides come as an RLE image followed by its mask; the larger ones are PNG entries, in
  // order of increasing side.
  EXPECT_EQ(types, (std::vector<std::string>{"is32", "s8mk", "il32", "l8mk", "icp4", "ic11",
                                             "icp5", "ic12", "icp6", "ic07", "ic13", "ic08",
                                             "ic14", "ic09", "ic10"}));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Masks are decoded together with the image they belong to; decoding one alone throws.
    if (entries[k].storage == icns::Storage::kMask) continue;
    const int pixels = entries[k].side;
    ExpectSamePixels(icns::DecodeEntry(file, entries, k), Sample(pixels), entries[k].type);
  }
  // An empty list of findings means the checker has nothing to report on the written file.
  EXPECT_TRUE(icns::CheckIcnsFile(file).empty());
}

TEST(Icns, RunLengthCodeRoundTripsAndNeverLooksUncompressed) {
  // Channels that meet every boundary of the code: runs of 3, 130 and 131 bytes, literals of
  // 1, 2, 128 and 129 bytes, and their mixtures.
  const auto noise = [](std::size_t n, std::size_t seed) {
    // Neighbouring bytes differ by 7, so noise never forms a run.
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>((i + seed) * 7));
    return b;
  };
  const auto run = [](std::size_t n, std::uint8_t v) { return Bytes(n, v); };
  const auto join = [](std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    // Pads or trims to 256 bytes; the 9s differ from every part's last byte, so they form a run of
    // their own.
    out.resize(256, 9);  // one 16 x 16 channel; the tail a run of its own
    return out;
  };
  // The first channel is a single value throughout; at most 130 bytes fit in a run, so its 256
  // bytes must be split, for example into 130 and 126.
  const std::vector<Bytes> channels = {
      run(256, 5),
      join({run(3, 1), noise(1, 0), run(130, 2), noise(2, 3), run(120, 4)}),
      join({noise(128, 0), noise(128, 100)}),
      join({noise(129, 0), run(131, 6)}),
  };
  // Each image rotates the channels through red, green and blue, so each pattern is coded in every
  // position.
  for (std::size_t c = 0; c < channels.size(); ++c) {
    RgbaBitmap image(16, 16);
    for (std::size_t i = 0; i < 256; ++i) {
      image.pixels[i * 4] = channels[c][i];
      image.pixels[i * 4 + 1] = channels[(c + 1) % channels.size()][i];
      image.pixels[i * 4 + 2] = channels[(c + 2) % channels.size()][i];
      image.pixels[i * 4 + 3] = 255;
    }
    const Bytes file = IcnsOf({{"is32", icns::Rle24Entry(image)}});
    ExpectSamePixels(DecodeOnly(file, 0), image, "channels from " + std::to_string(c));
  }
  // Readers take data exactly three bytes a pixel long as uncompressed: a code that long is
  // written longer. Noise in every channel, the last one's tail a run as long as makes 768.
  bool met = false;
  // The last `tail` blue pixels are set to zero, and the tail grows until the three coded channels
  // total exactly 768 bytes, the size of uncompressed 16 x 16 data.
  for (std::size_t tail = 3; tail < 60 && !met; ++tail) {
    RgbaBitmap image(16, 16);
    for (std::size_t i = 0; i < 256; ++i) {
      image.pixels[i * 4] = static_cast<std::uint8_t>(i * 7);
      image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(i * 11);
      image.pixels[i * 4 + 2] = i + tail >= 256 ? 0 : static_cast<std::uint8_t>(i * 13 + 1);
      image.pixels[i * 4 + 3] = 255;
    }
    std::size_t plain = 0;
    for (int c = 0; c < 3; ++c) {
      Bytes channel;
      for (std::size_t i = 0; i < 256; ++i) channel.push_back(image.pixels[i * 4 + c]);
      plain += icns::RleChannel(channel).size();
    }
    // Only an image whose plain coding would be exactly 768 bytes tests the rule.
    if (plain != 768) continue;
    met = true;
    const Bytes entry = icns::Rle24Entry(image);
    // Rle24Entry must then produce some other length, so readers do not mistake the code for raw
    // pixels.
    EXPECT_NE(entry.size(), 768u);
    ExpectSamePixels(DecodeOnly(IcnsOf({{"is32", entry}}), 0), image, "768-byte code");
  }
  EXPECT_TRUE(met) << "no image in the search coded to exactly 768 bytes";
}

TEST(Icns, ReadsEveryKindOfImageEntry) {
  const RgbaBitmap s16 = Sample(16), s32 = Sample(32), s128 = Sample(128), s256 = Sample(256);
  // ARGB: the tag, then alpha, red, green and blue, each coded as the RLE entries are.
  const auto argb = [](const RgbaBitmap& image) {
    Bytes out = {'A', 'R', 'G', 'B'};
    // Alpha, red, green and blue, in that order.
    for (int c : {3, 0, 1, 2}) {
      Bytes channel;
      for (std::size_t i = 0; i < image.pixels.size(); i += 4) channel.push_back(image.pixels[i + c]);
      const Bytes coded = icns::RleChannel(channel);
      out.insert(out.end(), coded.begin(), coded.end());
    }
    return out;
  };
  // it32 data starts with four zero bytes ahead of its RLE code.
  Bytes it32 = {0, 0, 0, 0};
  const Bytes coded128 = icns::Rle24Entry(s128);
  it32.insert(it32.end(), coded128.begin(), coded128.end());
  // An older writer's uncompressed 16 x 16: red, green, blue a pixel.
  Bytes plain;
  // Three bytes a pixel for 16 x 16 gives exactly 768 bytes, which the reader takes as
  // uncompressed.
  for (std::size_t i = 0; i < s16.pixels.size(); i += 4)
    plain.insert(plain.end(), s16.pixels.begin() + i, s16.pixels.begin() + i + 3);
  // Indices used below: 0 it32, 1 t8mk, 2 ic04, 3 ic05, 4 ic08, 5 ih32, 6 is32, 7 TOC.
  const Bytes file = IcnsOf({
      {"it32", it32},
      {"t8mk", Alpha(s128)},
      {"ic04", argb(s16)},
      {"ic05", argb(s32)},
      {"ic08", Jp2(s256)},
      {"ih32", icns::Rle24Entry(Sample(48))},  // no mask: opaque
      {"is32", plain},
      {"TOC ", Bytes(8, 0)},
  });
  const std::vector<icns::Entry> entries = icns::ReadEntries(file);
  ExpectSamePixels(icns::DecodeEntry(file, entries, 0), s128, "it32 with t8mk");
  ExpectSamePixels(icns::DecodeEntry(file, entries, 2), s16, "ic04 ARGB");
  ExpectSamePixels(icns::DecodeEntry(file, entries, 3), s32, "ic05 ARGB");
  EXPECT_EQ(entries[4].storage, icns::Storage::kJpeg2000);
  ExpectSamePixels(icns::DecodeEntry(file, entries, 4), s256, "ic08 JPEG 2000");
  // With no mask entry the image comes back fully opaque.
  RgbaBitmap opaque = Sample(48);
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  RgbaBitmap colours = icns::DecodeEntry(file, entries, 5);
  // Without its mask the colours under transparent pixels are black, as the writer stored them.
  ExpectSamePixels(colours, opaque, "ih32 without a mask");
  RgbaBitmap plainWant = s16;
  for (std::size_t i = 3; i < plainWant.pixels.size(); i += 4) plainWant.pixels[i] = 255;
  ExpectSamePixels(icns::DecodeEntry(file, entries, 6), plainWant, "uncompressed is32");
  // The table of contents holds no image: its storage is kNone and decoding it throws.
  EXPECT_EQ(entries[7].storage, icns::Storage::kNone);
  EXPECT_THROW(icns::DecodeEntry(file, entries, 7), icns::IcnsError);
  EXPECT_THROW(icns::DecodeEntry(file, entries, 1), icns::IcnsError);  // a mask
}

// The dark-mode variant: an entry holding a whole icns file, whose entries are read as the
// file's own are and pair their images and masks among themselves.
TEST(Icns, ReadsTheDarkVariantNestedInAnEntry) {
  const RgbaBitmap light = Sample(16);
  RgbaBitmap dark = Sample(16);
  for (std::size_t i = 0; i < dark.pixels.size(); i += 4) {
    // The dark image swaps red and blue and inverts alpha; pixels that become clear are blacked
    // out, as in Sample.
    std::swap(dark.pixels[i], dark.pixels[i + 2]);
    dark.pixels[i + 3] = static_cast<std::uint8_t>(255 - dark.pixels[i + 3]);
    if (dark.pixels[i + 3] == 0) dark.pixels[i] = dark.pixels[i + 1] = dark.pixels[i + 2] = 0;
  }
  // A complete icns file of its own, with its own image and mask pair and a PNG.
  const Bytes nested = IcnsOf({{"is32", icns::Rle24Entry(dark)},
                               {"s8mk", Alpha(dark)},
                               {"icp4", EncodePng(dark, PngChannels::Rgba)}});
  // ReadEntries marks an entry of this type as nested, with variant "dark".
  const Bytes file = IcnsOf({{"is32", icns::Rle24Entry(light)},
                             {"s8mk", Alpha(light)},
                             {"\xFD\xD9\x2F\xA8", nested},
                             {"TOC ", Bytes(8, 0)}});
  const std::vector<icns::Entry> entries = icns::ReadEntries(file);
  // Four outer entries plus three nested ones, listed right after their container; `within` is the
  // 1-based number of the containing entry, or 0 at the top level.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[2].storage, icns::Storage::kNested);
  EXPECT_EQ(entries[2].variant, "dark");
  for (std::size_t k : {3u, 4u, 5u}) EXPECT_EQ(entries[k].within, 3u) << k;
  EXPECT_EQ(entries[6].within, 0u);
  EXPECT_EQ(entries[6].type, "TOC ");
  ExpectSamePixels(icns::DecodeEntry(file, entries, 0), light, "the light is32 with its mask");
  ExpectSamePixels(icns::DecodeEntry(file, entries, 3), dark, "the dark is32 with the dark mask");
  ExpectSamePixels(icns::DecodeEntry(file, entries, 5), dark, "the dark PNG");
  EXPECT_THROW(icns::DecodeEntry(file, entries, 2), icns::IcnsError);
  // Types repeat across the two files without being a fault.
  EXPECT_TRUE(icns::CheckIcnsFile(file).empty());

  // Nested files are followed a few levels deep, and no further.
  Bytes deep = IcnsOf({{"icp4", EncodePng(light, PngChannels::Rgba)}});
  // Wraps the file kMaxNesting + 2 times in "tile" entries.
  for (int level = 0; level < icns::kMaxNesting + 2; ++level) deep = IcnsOf({{"tile", deep}});
  const std::vector<icns::Entry> levels = icns::ReadEntries(deep);
  // Only kMaxNesting + 1 entries are listed: the last is still a nested entry whose contents are
  // not opened.
  ASSERT_EQ(levels.size(), static_cast<std::size_t>(icns::kMaxNesting) + 1);
  EXPECT_EQ(levels.back().storage, icns::Storage::kNested);
  EXPECT_EQ(levels.back().within, levels.size() - 1);
}

TEST(Icns, RefusesDamagedAndHostileFilesWithOneLine) {
  const RgbaBitmap s16 = Sample(16);
  const Bytes good16 = icns::Rle24Entry(s16);
  // 0xFF starts a run of 130 bytes, so two runs would cover 260 bytes of a 256-byte channel.
  const Bytes runPast = {0xFF, 1, 0xFF, 2};  // two runs of 130 bytes in a 256-byte channel
  Bytes shortData(good16.begin(), good16.begin() + 100);
  Bytes notPng = {'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0};
  const Bytes png = EncodePng(Sample(16), PngChannels::Rgba);
  Bytes bigPng = png;
  // The IHDR width is at offset 16, big-endian; its third byte set to 8 adds 8 x 256, so 16
  // becomes 2064.
  bigPng[16 + 2] = 0x08;  // IHDR width 16 -> 2064
  Bytes manyEntries;
  // One entry over the limit, each entry holding only its 8-byte header.
  std::vector<RawEntry> many(icns::kMaxEntries + 1, RawEntry{"TOC ", {}});
  // Opaque and 2048 pixels wide, twice the 1024 that is allowed.
  RgbaBitmap wide(2048, 32);
  for (std::size_t i = 3; i < wide.pixels.size(); i += 4) wide.pixels[i] = 255;

  struct Case {
    std::string what;
    Bytes file;
    std::string says;
  };
  Bytes truncatedHeader = {'i', 'c', 'n', 's', 0, 0};
  Bytes entryCut = IcnsOf({{"is32", good16}});
  entryCut.resize(entryCut.size() - 10);
  // The header is rewritten to match the cut file, so the only fault left is the entry running
  // past the end.
  for (int k = 0; k < 4; ++k)  // the header agrees with the shorter file
    entryCut[4 + k] = static_cast<std::uint8_t>(entryCut.size() >> (24 - 8 * k));
  // A nested file whose header claims more than its entry holds, and one whose entry runs past
  // the nested file's end (though not past the outer file's).
  Bytes nestedLong = IcnsOf({{"is32", good16}});
  // Byte 7 is the low byte of the nested header's length: it now claims 4 more bytes than its
  // entry holds.
  nestedLong[7] = static_cast<std::uint8_t>(nestedLong[7] + 4);
  Bytes nestedCut = IcnsOf({{"is32", good16}});
  // Four bytes less, so the nested file's last entry runs past its own end while the outer file
  // still holds those bytes.
  nestedCut[7] = static_cast<std::uint8_t>(nestedCut[7] - 4);
  // Neither file passes the limit alone, but outer and nested entries together come to one more
  // than it.
  std::vector<RawEntry> half(icns::kMaxEntries / 2, RawEntry{"TOC ", {}});
  const Bytes halfFile = IcnsOf(half);
  std::vector<RawEntry> outerHalf(icns::kMaxEntries / 2, RawEntry{"TOC ", {}});
  outerHalf.push_back({"\xFD\xD9\x2F\xA8", halfFile});
  Bytes entryTiny = IcnsOf({{"is32", {}}});
  // Byte 15 is the low byte of the first entry's length (file header 8, type 4, length bytes 12 to
  // 15).
  entryTiny[11 + 4] = 4;  // its length, 4, less than its own header
  const std::vector<Case> table = {
      {"header cut short", truncatedHeader, "ends inside its header"},
      {"longer than the file", IcnsOf({{"is32", good16}}, 1), "shorter than its header says"},
      {"an entry past the end", entryCut, "past the end of the file"},
      {"an entry shorter than its header", entryTiny, "less than its own header"},
      {"too many entries", IcnsOf(many), "more than 10000 entries"},
      {"too many entries with the nested ones", IcnsOf(outerHalf), "more than 10000 entries"},
      {"a nested file longer than its entry", IcnsOf({{"\xFD\xD9\x2F\xA8", nestedLong}}),
       "entry 1 (?\?/?) holds an icns file whose header gives a length of"},
      {"a nested entry past its file's end",
       IcnsOf({{"\xFD\xD9\x2F\xA8", nestedCut}, {"TOC ", {}}}),
       "past the end of the icns file of entry 1 (?\?/?)"},
      {"a run past its channel", IcnsOf({{"is32", runPast}}), "passes the end of its channel"},
      {"RLE data cut short", IcnsOf({{"is32", shortData}}), "ends before its image does"},
      {"a PNG entry that is not PNG", IcnsOf({{"ic08", notPng}}), "is not a PNG image"},
      {"a PNG over 1024 pixels", IcnsOf({{"ic10", bigPng}}), "more than 1024"},
      {"JPEG 2000 over 1024 pixels", IcnsOf({{"ic10", Jp2(wide)}}), "more than 1024"},
      {"a mask of the wrong length",
       IcnsOf({{"is32", good16}, {"s8mk", Bytes(255, 1)}}),
       "holds 255 bytes where its 16 x 16 mask needs 256"},
      {"an 8-bit entry cut short", IcnsOf({{"icl8", Bytes(100, 1)}}),
       "holds 100 bytes where its 32 x 32 image of 8 bits needs 1024"},
      {"a 1-bit entry without room for its mask", IcnsOf({{"ICN#", Bytes(128, 1)}}),
       "needs 256"},
      {"damaged PNG data",
       IcnsOf({{"icp4", Bytes(png.begin(), png.begin() + 40)}}),
       "damaged PNG"},
  };
  // Every image entry is decoded as well as read, so faults inside entry data surface; the first
  // IcnsError is kept.
  for (const Case& c : table) {
    std::string error;
    try {
      const std::vector<icns::Entry> entries = icns::ReadEntries(c.file);
      for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].storage != icns::Storage::kNone &&
            entries[k].storage != icns::Storage::kMask)
          icns::DecodeEntry(c.file, entries, k);
    } catch (const icns::IcnsError& e) {
      error = e.what();
    }
    // The message must contain the expected phrase and fit on one line.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
}

TEST(Icns, CheckSaysWhatOtherReadersTripOver) {
  const RgbaBitmap s16 = Sample(16);
  const Bytes png32 = EncodePng(Sample(32), PngChannels::Rgba);
  Bytes trailing = IcnsOf({{"is32", icns::Rle24Entry(s16)}, {"s8mk", Alpha(s16)}});
  // Three bytes past the length the header gives.
  trailing.insert(trailing.end(), {1, 2, 3});
  struct Case {
    std::string what;
    Bytes file;
    std::string says;
  };
  const std::vector<Case> table = {
      {"bytes after its length", trailing, "3 bytes follow the length its header gives"},
      {"an RLE entry without its mask", IcnsOf({{"is32", icns::Rle24Entry(s16)}}),
       "has no mask entry (s8mk)"},
      {"a mask without its image", IcnsOf({{"icp5", png32}, {"l8mk", Bytes(1024, 0)}}),
       "is a mask without its image (il32)"},
      {"an image of another size", IcnsOf({{"icp4", png32}}),
       "holds a 32 x 32 image where its type stands for 16 x 16"},
      {"a type twice", IcnsOf({{"icp5", png32}, {"icp5", png32}}),
       "entry 2 (icp5) repeats the type of entry 1"},
      {"no image", IcnsOf({{"TOC ", Bytes(8, 0)}}), "the file holds no image"},
      {"a damaged image", IcnsOf({{"ic07", Bytes(12, 0)}}), "entry 1 (ic07) is not a PNG image"},
  };
  // Each file has exactly one fault, so exactly one finding is expected.
  for (const Case& c : table) {
    const std::vector<icns::Finding> findings = icns::CheckIcnsFile(c.file);
    ASSERT_EQ(findings.size(), 1u) << c.what;
    EXPECT_NE(findings[0].text.find(c.says), std::string::npos) << c.what << ": " << findings[0].text;
  }
}

}  // namespace
