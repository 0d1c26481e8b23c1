// The pure picture checks: the metafile pre-pass (what libwmf and libemf2svg are handed, and
// what is refused before) and the sizes raster headers declare.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/bitmap_checks.h"
#include "picture/emf_records.h"
#include "picture/metafile_limits.h"
#include "picture/wmf_records.h"
#include "platform/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Concatenates the parts in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes each value with bytes::PutU16, so 16-bit fields can be listed as plain numbers. Be16
// below gives the big-endian form that the JPEG fields need.
Bytes Words(std::initializer_list<std::uint16_t> words) {
  Bytes out;
  for (std::uint16_t w : words) bytes::PutU16(out, w);
  return out;
}

Bytes Longs(std::initializer_list<std::uint32_t> longs) {
  Bytes out;
  for (std::uint32_t v : longs) bytes::PutU32(out, v);
  return out;
}

// A bitmap as records carry it: a 40-byte header (or `headerSize` declared), `colours` table
// entries, then `bits`.
struct DibSpec {
  // The defaults describe a 4 x 4 bitmap of 8 bits a pixel, uncompressed, with two colours used.
  // They match SmallBits and the two-entry table that Dib writes unless told otherwise.
  std::int32_t width = 4, height = 4;
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 2;
  std::uint32_t headerSize = 40;
};
// Writes header size, width and height, then 1 plane and the bit count, then compression, the
// other header fields and colours used. A negative width or height is cast to 32 bits unsigned,
// which keeps its bits, so the header still carries the signed value. Table entry i is 0x00FF0000
// shifted right by 8 * (i % 3), giving 0x00FF0000, 0x0000FF00, 0x000000FF in turn.
Bytes Dib(const DibSpec& d, const Bytes& bits, std::uint32_t tableEntries = 2) {
  Bytes out = Longs(
      {d.headerSize, static_cast<std::uint32_t>(d.width), static_cast<std::uint32_t>(d.height)});
  bytes::PutU16(out, 1);
  bytes::PutU16(out, d.bitCount);
  for (std::uint32_t v : {d.compression, 0u, 2835u, 2835u, d.coloursUsed, 0u})
    bytes::PutU32(out, v);
  for (std::uint32_t i = 0; i < tableEntries; ++i) bytes::PutU32(out, 0x00FF0000 >> (8 * (i % 3)));
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}
// 4 x 4 pixels of 8 bits, all of colour 1.
Bytes SmallBits() { return Bytes(16, 1); }

// ---------------------------------------------------------------------------------------------
// WMF

Bytes WmfRecord(std::uint16_t function, const Bytes& params = {}) {
  // The size is counted in 16-bit words: 3 for the 4-byte size and the 2-byte function, plus the
  // parameters. For example, the 8 parameter bytes of Rectangle give 3 + 4 = 7 words, or 14 bytes.
  Bytes out = Longs({static_cast<std::uint32_t>(3 + params.size() / 2)});
  bytes::PutU16(out, function);
  out.insert(out.end(), params.begin(), params.end());
  if (out.size() % 2) out.push_back(0);
  return out;
}

// The header is 9 words, which is the 18 bytes counted in the size field. The size covers the
// header, the records and the end record of function 0. One Rectangle makes 14 + 6 = 20 body
// bytes, so the size is (18 + 20) / 2 = 19 words.
Bytes Wmf(const std::vector<Bytes>& records) {
  Bytes body;
  for (const Bytes& r : records) body.insert(body.end(), r.begin(), r.end());
  const Bytes eof = WmfRecord(0);
  body.insert(body.end(), eof.begin(), eof.end());
  Bytes out = Words({1, 9, 0x0300});
  bytes::PutU32(out, static_cast<std::uint32_t>((18 + body.size()) / 2));
  bytes::PutU16(out, 4);
  bytes::PutU32(out, 3);  // largest record, in words
  bytes::PutU16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The blit and brush records that carry a bitmap, each around `dib`.
Bytes StretchDib(const Bytes& dib, std::uint16_t usage = 0) {
  return WmfRecord(0x0F43,
                   Join({Longs({0x00CC0020}), Words({usage, 4, 4, 0, 0, 100, 100, 0, 0}), dib}));
}
Bytes DibBitBlt(const Bytes& dib) {
  return WmfRecord(0x0940, Join({Longs({0x00CC0020}), Words({0, 0, 4, 4, 0, 0}), dib}));
}
Bytes DibStretchBlt(const Bytes& dib) {
  return WmfRecord(0x0B41, Join({Longs({0x00CC0020}), Words({4, 4, 0, 0, 100, 100, 0, 0}), dib}));
}
Bytes SetDibToDev(const Bytes& dib) {
  return WmfRecord(0x0D33, Join({Words({0, 4, 0, 0, 0, 4, 4, 0, 0}), dib}));
}
Bytes PatternBrush(const Bytes& dib) { return WmfRecord(0x0142, Join({Words({5, 0}), dib})); }
// The oldest kind of bitmap: type, width, height, bytes a row, planes and bits, then rows.
Bytes OldBitmap(std::int16_t width, std::int16_t height, std::int16_t rowBytes, Bytes rows) {
  Bytes out = Words({0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                     static_cast<std::uint16_t>(rowBytes)});
  out.push_back(1);
  out.push_back(1);
  return Join({out, rows});
}
// Gives all four coordinates the record needs; the one-corner case below gives only two.
Bytes Rectangle() { return WmfRecord(0x041B, Words({90, 90, 10, 10})); }
Bytes SaveDc() { return WmfRecord(0x001E); }
// 0xFFFF is -1 as a signed word, which takes back the latest saved state. That is why the paired
// saves and restores below never nest.
Bytes RestoreDc() { return WmfRecord(0x0127, Words({0xFFFF})); }

// Returns CheckWmf's reason, or an empty string when the file is accepted. Only runtime_error is
// caught, so any other exception fails the test.
std::string WmfRefusal(const Bytes& file) {
  try {
    CheckWmf(file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(WmfPrePass, RecordsThatLibwmfCannotReadSafelyAreRefused) {
  const Bytes ok = SmallBits();
  const struct {
    const char* name;
    std::vector<Bytes> records;
    const char* reason;
  } cases[] = {
      {"a bitmap header of size 0 in a blit",
       {DibBitBlt(Dib({.headerSize = 0}, ok))},
       "header that is not valid"},
      {"a bitmap header of size 0 in a stretch",
       {StretchDib(Dib({.headerSize = 0}, ok))},
       "header that is not valid"},
      {"a bitmap header of size 0 in a pattern brush",
       {PatternBrush(Dib({.headerSize = 0}, ok))},
       "header that is not valid"},
      {"a bitmap header larger than its record",
       {DibStretchBlt(Dib({.headerSize = 0x7FFFFFF0}, ok))},
       "cut short"},
      {"a pattern brush of 4 parameter bytes", {WmfRecord(0x0142, Words({5, 0}))}, "cut short"},
      {"a -4 x -4 bitmap", {StretchDib(Dib({.width = -4, .height = -4}, ok))}, "-4 x -4"},
      {"a bitmap stored top row first", {StretchDib(Dib({.height = -4}, ok))}, "top row first"},
      {"7 bits a pixel", {StretchDib(Dib({.bitCount = 7}, Bytes(64)))}, "do not go together"},
      {"run-length coding of 24-bit pixels",
       {StretchDib(Dib({.bitCount = 24, .compression = 1}, Bytes(64)))},
       "do not go together"},
      {"a colour table past the record",
       {StretchDib(Dib({.coloursUsed = 200}, {}))},
       "colour table"},
      {"pixels past the record",
       {SetDibToDev(Dib({.width = 64, .height = 64}, ok))},
       "run past the end"},
      {"a colour index the table lacks",
       {StretchDib(Dib({}, Bytes(16, 7)))},
       "not in its colour table"},
      {"a run past its row", {StretchDib(Dib({.compression = 1}, {9, 1, 0, 1}))}, "outside"},
      {"a run-length colour the table lacks",
       {StretchDib(Dib({.compression = 1}, {2, 5, 0, 1}))},
       "not in its colour table"},
      {"an old bitmap whose rows run past its record",
       {WmfRecord(0x01F9, Join({OldBitmap(64, 64, 8, {}), Bytes(18)}))},
       "run past the end"},
      {"an old bitmap of 0 rows",
       {WmfRecord(0x0922,
                  Join({Longs({0x00CC0020}), Words({0, 0, 4, 4, 0, 0}), OldBitmap(4, 0, 2, {})}))},
       "not valid"},
      {"a polygon of more points than it holds",
       {WmfRecord(0x0324, Words({30000, 1, 1, 2, 2}))},
       "shorter than its own fields"},
      {"a polypolygon of more points than it holds",
       {WmfRecord(0x0538, Words({2, 30000, 30000, 1, 1}))},
       "shorter than its own fields"},
      {"text longer than its record",
       {WmfRecord(0x0521, Words({30000, 0x6261, 10, 10}))},
       "shorter than its own fields"},
      {"a region of more scans than it holds",
       {WmfRecord(0x06FF, Words({0, 6, 0, 0, 0, 40, 0, 0, 0, 10, 10}))},
       "shorter than its own fields"},
      {"a rectangle of one corner",
       {WmfRecord(0x041B, Words({1, 2}))},
       "shorter than its own fields"},
      {"a 30000 x 30000 run-length bitmap",
       {PatternBrush(Dib({.width = 30000, .height = 30000, .compression = 1}, {0, 1}))},
       "30000 x 30000 pixels, more than the 200 megapixels"},
      {"bitmaps over 200 megapixels together",
       std::vector<Bytes>(
           21, StretchDib(Dib({.width = 10000, .height = 1000, .compression = 1}, {0, 1}))),
       "210000000 pixels in all, more than the 200 megapixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a substring of the reason is matched, so the messages can carry the numbers around the
    // key phrase.
    EXPECT_THAT(WmfRefusal(Wmf(c.records)), HasSubstr(c.reason));
  }
}

// Fields at the ends of their ranges, whose products and sums leave 32 or 64 bits when worked
// out naively: each is refused with one reason (and the build's UBSan stops at any overflow).
TEST(WmfPrePass, FieldsChosenToOverflowAreRefused) {
  // The first word says 65535 polygons and each of the other 65535 words says 65535 points, yet no
  // point follows. The points' byte count, 65535 x 65535 x 4, does not fit in 32 bits.
  std::vector<std::uint16_t> manyPolygons(65536, 0xFFFF);  // 65535 polygons of 65535 points
  Bytes polygons;
  for (std::uint16_t w : manyPolygons) bytes::PutU16(polygons, w);
  // A Rectangle record whose size field claims 0xFFFFFFFF words and has no parameters. Doubling
  // that size into bytes leaves 32 bits.
  Bytes hugeRecord = Longs({0xFFFFFFFFu});
  bytes::PutU16(hugeRecord, 0x041B);
  const struct {
    const char* name;
    std::vector<Bytes> records;
    const char* reason;
  } cases[] = {
      {"an old bitmap of 32767 x 32767 pixels and rows of 32767 bytes",
       {WmfRecord(0x01F9, Join({OldBitmap(32767, 32767, 32767, {}), Bytes(18)}))},
       "more than the 200 megapixels"},
      {"an old bitmap of 32767 x 6000 pixels and rows of 32767 bytes",
       {WmfRecord(0x01F9, Join({OldBitmap(32767, 6000, 32767, {}), Bytes(18)}))},
       "run past the end"},
      {"an old bitmap whose rows are shorter than its pixels",
       {WmfRecord(0x01F9, Join({OldBitmap(32767, 2, 1, {}), Bytes(18)}))},
       "not valid"},
      {"65535 polygons of 65535 points", {WmfRecord(0x0538, polygons)},
       "shorter than its own fields"},
      {"a record of 4 G words", {hugeRecord}, "runs past the end of the file"},
      {"a bitmap of 2^31 - 1 x 2^31 - 1 pixels of 32 bits",
       {StretchDib(Dib({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 32}, Bytes(64)))},
       "more than the 200 megapixels"},
      {"a bitmap of 2^31 - 1 x 1 pixels of 32 bits",
       {StretchDib(Dib({.width = 0x7FFFFFFF, .height = 1, .bitCount = 32}, Bytes(64)))},
       "more than the 200 megapixels"},
      {"a colour table of 2^32 - 1 entries",
       {StretchDib(Dib({.coloursUsed = 0xFFFFFFFF}, Bytes(64)))},
       "colour table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(WmfRefusal(Wmf(c.records)), HasSubstr(c.reason));
  }
}

TEST(WmfPrePass, HonestBitmapsInEveryRecordThatCarriesOnePass) {
  const Bytes dib = Dib({}, SmallBits());
  // A core header (12 bytes, 16-bit sizes) of 1 bit a pixel: two 3-byte colours, 4 rows of 4.
  const Bytes core = Join({Longs({12}), Words({4, 4, 1, 1}), Bytes(6, 0x80), Bytes(16)});
  // Colours given as two 16-bit palette indices.
  const Bytes indexed = Join({Dib({}, {}, 0), Words({0, 1}), SmallBits()});
  EXPECT_EQ(
      WmfRefusal(Wmf({
          DibBitBlt(dib),
          DibStretchBlt(dib),
          StretchDib(dib),
          StretchDib(indexed, 1),
          StretchDib(core),
          SetDibToDev(dib),
          PatternBrush(dib),
          StretchDib(Dib({.bitCount = 24, .coloursUsed = 0}, Bytes(48), 0)),
          StretchDib(Dib({.width = 4, .height = 2, .compression = 1}, {4, 1, 0, 0, 2, 0, 0, 1})),
          WmfRecord(0x01F9, Join({OldBitmap(8, 8, 2, Bytes(16)), Bytes(18)})),
          WmfRecord(0x0922, Join({Longs({0x00CC0020}), Words({0, 0, 0, 4, 4, 0, 0})})),
      })),
      "");
  // A bitmap of exactly 200 megapixels is within the limit.
  EXPECT_EQ(WmfRefusal(Wmf(
                {StretchDib(Dib({.width = 20000, .height = 10000, .compression = 1}, {0, 1}))})),
            "");
}

TEST(WmfPrePass, SavedStatesNestAtMost256Deep) {
  // 256 saves in a row are accepted; the 257th pushes the depth over the limit.
  std::vector<Bytes> deep(256, SaveDc());
  EXPECT_EQ(WmfRefusal(Wmf(deep)), "");
  deep.push_back(SaveDc());
  EXPECT_THAT(WmfRefusal(Wmf(deep)), HasSubstr("more than 256 levels deep"));
  // Saving and restoring in turn never nests.
  std::vector<Bytes> flat;
  for (int i = 0; i < 20000; ++i) flat.insert(flat.end(), {SaveDc(), RestoreDc()});
  EXPECT_EQ(WmfRefusal(Wmf(flat)), "");
  // A restore of the first state by its number takes back every level.
  std::vector<Bytes> numbered(200, SaveDc());
  numbered.push_back(WmfRecord(0x0127, Words({1})));
  numbered.insert(numbered.end(), 200, SaveDc());
  EXPECT_EQ(WmfRefusal(Wmf(numbered)), "");
}

TEST(WmfPrePass, RecordsAndDrawingWorkAreCapped) {
  // With the end record, exactly the limit.
  std::vector<Bytes> records(kMaxMetafileRecords - 1, Rectangle());
  EXPECT_EQ(WmfRefusal(Wmf(records)), "");
  records.push_back(Rectangle());
  EXPECT_THAT(WmfRefusal(Wmf(records)), HasSubstr("more than 100000 records"));
  // Ten points weigh as much as a record: a million points and a few records are too much.
  Bytes points = Words({30000});
  for (int i = 0; i < 30000; ++i) {
    const Bytes p = Words({static_cast<std::uint16_t>(i % 100), 50});
    points.insert(points.end(), p.begin(), p.end());
  }
  EXPECT_THAT(WmfRefusal(Wmf(std::vector<Bytes>(34, WmfRecord(0x0324, points)))),
              HasSubstr("more to draw than 100000 records' worth"));
  EXPECT_EQ(WmfRefusal(Wmf(std::vector<Bytes>(30, WmfRecord(0x0324, points)))), "");
}

TEST(WmfRewrite, UnknownRecordsAreLeftOutAndTheHeaderTellsTheLargestRecord) {
  // The header claims a largest record of 1.7 GB words, which libwmf would allocate.
  Bytes file = Wmf({Rectangle(), WmfRecord(0x0999, Words({1, 2, 3})), Rectangle()});
  // Overwrites the header's largest-record field, at byte 12, with the huge claim described above.
  bytes::SetU32(file, 12, 0x6776732D);
  const std::size_t length = CheckWmf(file);
  const std::vector<unsigned char> out = PlayableWmf(file, length);
  std::uint32_t largest = 0;
  std::vector<std::uint16_t> functions;
  // Walks the rewritten records from the end of the 18-byte header, stepping by each size in words
  // times 2, and stops when fewer than 6 bytes remain for a record's size and function.
  for (std::size_t at = 18; at + 6 <= out.size(); at += 2 * bytes::U32(out, at)) {
    largest = std::max(largest, bytes::U32(out, at));
    functions.push_back(bytes::U16(out, at + 4));
  }
  // The rewritten header names the largest record actually present, not the claim.
  EXPECT_EQ(bytes::U32(out, 12), largest);
  EXPECT_THAT(functions, ::testing::Not(::testing::Contains(0x0999)));
  EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x041B), 2);
}

// ---------------------------------------------------------------------------------------------
// EMF

Bytes EmfRecord(std::uint32_t type, const Bytes& payload = {}) {
  // The payload is padded with zeros to a multiple of 4, and the size counts the 8 bytes of type
  // and size too. A 5-byte payload is padded to 8, giving a size of 16.
  Bytes padded = payload;
  padded.resize((padded.size() + 3) / 4 * 4, 0);
  return Join({Longs({type, static_cast<std::uint32_t>(8 + padded.size())}), padded});
}

Bytes Emf(const std::vector<Bytes>& records) {
  Bytes body;
  for (const Bytes& r : records) body.insert(body.end(), r.begin(), r.end());
  const Bytes eof = EmfRecord(14, Longs({0, 16, 20}));
  body.insert(body.end(), eof.begin(), eof.end());
  // 14 longs, two words and 7 longs make up the 88 header bytes that the header's second field
  // declares. The byte count covers the header, the records and the end record. The record count
  // adds 2 for the header and the end record.
  Bytes out = Longs({1, 88, 0, 0, 99, 99, 0, 0, 2645, 2645, 0x464D4520, 0x10000,
                     static_cast<std::uint32_t>(88 + body.size()),
                     static_cast<std::uint32_t>(records.size() + 2)});
  bytes::PutU16(out, 4);
  bytes::PutU16(out, 0);
  for (std::uint32_t v : {0u, 0u, 0u, 1000u, 1000u, 264u, 264u}) bytes::PutU32(out, v);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// EMR_STRETCHDIBITS with its bitmap header and bits where the offsets say.
Bytes StretchDiBits(const Bytes& info, const Bytes& bits, std::uint32_t infoAt = 80,
                    std::uint32_t bitsAt = 0) {
  // The bitmap header sits at 80 by default: the 8-byte record head plus the 18 longs written
  // here, 72 bytes. The bits follow right after the header unless `bitsAt` is given.
  if (bitsAt == 0) bitsAt = 80 + static_cast<std::uint32_t>(info.size());
  return EmfRecord(
      81,
      Join({Longs({0, 0, 99, 99, 0, 0, 0, 0, 4, 4, infoAt, static_cast<std::uint32_t>(info.size()),
                   bitsAt, static_cast<std::uint32_t>(bits.size()), 0, 0x00CC0020, 50, 50}),
            info, bits}));
}
// The header and table alone, for records that keep the bits apart.
Bytes Info(const DibSpec& d, std::uint32_t tableEntries = 2) { return Dib(d, {}, tableEntries); }

// As for WMF: CheckEmf's reason, or an empty string when the file is accepted.
std::string EmfRefusal(const Bytes& file) {
  try {
    CheckEmf(file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(EmfPrePass, RecordsThatLibemf2svgCannotReadSafelyAreRefused) {
  const Bytes bits = SmallBits();
  const struct {
    const char* name;
    std::vector<Bytes> records;
    const char* reason;
  } cases[] = {
      {"a bitmap header of size 0",
       {StretchDiBits(Info({.headerSize = 0}), bits)},
       "header that is not valid"},
      {"a -4 x -4 bitmap", {StretchDiBits(Info({.width = -4, .height = -4}), bits)}, "-4 x -4"},
      {"a bitmap header past the record",
       {StretchDiBits(Info({}), bits, 0x7FFFFFF0)},
       "past the end of the record"},
      {"bits past the record",
       {StretchDiBits(Info({}), bits, 80, 0x7FFFFFF0)},
       "past the end of the record"},
      {"fewer bits than rows",
       {StretchDiBits(Info({.width = 40, .height = 40}), bits)},
       "run past the end"},
      {"a colour index the table lacks",
       {StretchDiBits(Info({}), Bytes(16, 0xFA))},
       "not in its colour table"},
      {"a 30000 x 30000 run-length bitmap",
       {StretchDiBits(Info({.width = 30000, .height = 30000, .compression = 1}), {0, 1})},
       "more than the 200 megapixels"},
      {"a rectangle of one corner", {EmfRecord(43, Longs({1, 2}))}, "shorter than its own fields"},
      {"a pen of no fields", {EmfRecord(38)}, "shorter than its own fields"},
      {"a font of no face", {EmfRecord(82, Longs({1}))}, "shorter than its own fields"},
      {"a blit too short for its bitmap fields",
       {EmfRecord(76, Bytes(40))},
       "shorter than its own fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(EmfRefusal(Emf(c.records)), HasSubstr(c.reason));
  }
}

// As for WMF: fields at the ends of their ranges, refused with one reason each.
TEST(EmfPrePass, FieldsChosenToOverflowAreRefused) {
  const Bytes bits = SmallBits();
  // A record of type 43 whose size field claims 0xFFFFFFFC bytes, with nothing after it.
  Bytes endless = Longs({43, 0xFFFFFFFCu});
  const struct {
    const char* name;
    std::vector<Bytes> records;
    const char* reason;
  } cases[] = {
      {"a header at 2^32 - 4", {StretchDiBits(Info({}), bits, 0xFFFFFFFCu)}, "past the end of the record"},
      {"bits at 2^32 - 4", {StretchDiBits(Info({}), bits, 80, 0xFFFFFFFCu)}, "past the end of the record"},
      {"a bitmap of 2^31 - 1 x 2^31 - 1 pixels of 32 bits",
       {StretchDiBits(Info({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 32}), bits)},
       "more than the 200 megapixels"},
      {"a bitmap of 2^31 - 1 x -2^31 + 1 pixels",
       {StretchDiBits(Info({.width = 0x7FFFFFFF, .height = -0x7FFFFFFF, .bitCount = 32}), bits)},
       "more than the 200 megapixels"},
      {"a colour table of 2^32 - 1 entries",
       {StretchDiBits(Info({.coloursUsed = 0xFFFFFFFF}), bits)},
       "colour table"},
      {"a record of 4 GB", {endless}, "past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(EmfRefusal(Emf(c.records)), HasSubstr(c.reason));
  }
}

TEST(EmfPrePass, HonestRecordsPassAndTopDownBitmapsAreTheirsToDraw) {
  EXPECT_EQ(EmfRefusal(Emf({StretchDiBits(Info({}), SmallBits()),
                            StretchDiBits(Info({.height = -4}), SmallBits()),
                            StretchDiBits(Info({.bitCount = 24, .coloursUsed = 0}, 0), Bytes(48)),
                            EmfRecord(43, Longs({10, 10, 90, 90}))})),
            "");
}

TEST(EmfPrePass, ClipChangesAndSavedStatesAreCapped) {
  const Bytes clip = EmfRecord(30, Longs({0, 0, 50, 50}));
  // A clip change weighs ten records: with its record, eleven.
  std::vector<Bytes> clips(kMaxMetafileRecords / 11 - 1, clip);
  EXPECT_EQ(EmfRefusal(Emf(clips)), "");
  clips.insert(clips.end(), 20, clip);
  EXPECT_THAT(EmfRefusal(Emf(clips)), HasSubstr("more to draw than 100000 records' worth"));
  // 257 records of type 33 nest one level past the 256 allowed.
  std::vector<Bytes> deep(257, EmfRecord(33));
  EXPECT_THAT(EmfRefusal(Emf(deep)), HasSubstr("more than 256 levels deep"));
}

TEST(EmfRewrite, TheHeadersDescriptionIsNotHandedOn) {
  // A description said to lie at the very end of the file, which libemf2svg would read past.
  Bytes file = Emf({EmfRecord(43, Longs({10, 10, 90, 90}))});
  // The description is declared empty but placed at the file's very end; the rewrite must zero
  // both fields.
  bytes::SetU32(file, 60, 0);
  bytes::SetU32(file, 64, static_cast<std::uint32_t>(file.size()));
  const std::vector<char> out = PlayableEmf(file, CheckEmf(file));
  const std::span<const std::uint8_t> header(reinterpret_cast<const std::uint8_t*>(out.data()), 88);
  EXPECT_EQ(bytes::U32(header, 60), 0u);
  EXPECT_EQ(bytes::U32(header, 64), 0u);
}

// ---------------------------------------------------------------------------------------------
// Raster headers, read before any decoder runs, and what codec libraries print themselves

Bytes Be16(std::initializer_list<std::uint16_t> words) {
  // High byte first, as JPEG stores its 16-bit fields.
  Bytes out;
  for (std::uint16_t v : words) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}
Bytes InfoHeader(std::int32_t width, std::int32_t height) {
  // A 40-byte header with 1 plane and 24 bits a pixel; every later field is 0.
  return Join({Longs({40, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}),
               Words({1, 24}), Longs({0, 0, 0, 0, 0, 0})});
}
// 'BM', a size of 0, the reserved long, then pixels at 54, which is the 14-byte file header plus
// the 40-byte info header.
Bytes FileHeader() { return Join({{'B', 'M'}, Longs({0, 0, 54})}); }
Bytes CoreHeader(std::uint16_t width, std::uint16_t height) {
  return Join({Longs({12}), Words({width, height, 1, 24})});
}
Bytes Gif(std::uint16_t screenW, std::uint16_t screenH, std::uint16_t left, std::uint16_t top,
          std::uint16_t width, std::uint16_t height) {
  // A graphic control extension comes before the picture's descriptor, so the size reader must
  // skip it to reach the picture.
  return Join({{'G', 'I', 'F', '8', '9', 'a'},
               Words({screenW, screenH}),
               {0, 0, 0},
               {0x21, 0xF9, 4, 1, 0, 0, 0, 0},  // a graphic control extension first
               {0x2C},
               Words({left, top, width, height}),
               {0, 2, 2, 0x44, 1, 0, 0x3B}});
}
Bytes Png(std::uint32_t width, std::uint32_t height) {
  Bytes ihdr = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Width and height are written as 32-bit big-endian values, high byte first.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
  return Join({ihdr, {8, 2, 0, 0, 0, 0, 0, 0, 0}});
}
Bytes Jpeg(std::uint16_t width, std::uint16_t height) {
  // A 16-byte APP0 segment of filler comes before the frame, which the size reader must skip. The
  // frame gives height before width.
  return Join({{0xFF, 0xD8, 0xFF, 0xE0},
               Be16({16}),
               Bytes(14, 'J'),  // an APP0 segment first
               {0xFF, 0xC2},
               Be16({11}),
               {8},
               Be16({height, width}),
               {1, 1, 0x11, 0},
               {0xFF, 0xD9}});
}

TEST(DeclaredPixelSize, EveryFormatsHeaderSaysItsSize) {
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<PixelSize> size;
  } cases[] = {
      {"BMP", Join({FileHeader(), InfoHeader(100000, 100000)}), PixelSize{100000, 100000}},
      {"BMP stored top row first", Join({FileHeader(), InfoHeader(3, -2147483647 - 1)}),
       PixelSize{3, 2147483648}},
      {"BMP of an impossible width", Join({FileHeader(), InfoHeader(-4, 4)}), std::nullopt},
      {"OS/2 BMP", Join({FileHeader(), CoreHeader(65535, 65535)}), PixelSize{65535, 65535}},
      {"DIB without its file header", InfoHeader(2147483647, 1), PixelSize{2147483647, 1}},
      {"GIF: the screen", Gif(65535, 65535, 0, 0, 1, 1), PixelSize{65535, 65535}},
      {"GIF: a picture beyond the screen", Gif(1, 1, 10, 20, 30000, 30000),
       PixelSize{30010, 30020}},
      {"PNG", Png(0xFFFFFFFF, 7), PixelSize{0xFFFFFFFF, 7}},
      {"JPEG, progressive, after other segments", Jpeg(60000, 50000), PixelSize{60000, 50000}},
      {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
      {"JPEG cut short", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, std::nullopt},
      {"words", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PixelSize> got = DeclaredPixelSize(c.bytes);
    ASSERT_EQ(got.has_value(), c.size.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.size->width);
    EXPECT_EQ(got->height, c.size->height);
  }
}

TEST(DeclaredPixelSize, TheLimitIsTwoHundredMegapixelsWhateverTheShape) {
  // 20000 x 10000 is exactly the limit, and 16320 x 12240 = 199,756,800 is under it. 20000 x 10001
  // = 200,020,000 is over it.
  EXPECT_FALSE(OverPixelLimit({20000, 10000}));
  EXPECT_FALSE(OverPixelLimit({16320, 12240}));
  EXPECT_TRUE(OverPixelLimit({20000, 10001}));
  EXPECT_TRUE(OverPixelLimit({200000001, 1}));
  // A side of 0 makes 0 pixels, however large the other side is.
  EXPECT_FALSE(OverPixelLimit({0, 4000000000}));
  EXPECT_TRUE(OverPixelLimit({0xFFFFFFFF, 0xFFFFFFFF}));  // no overflow into a small product
}

}  // namespace

namespace {

// A JPEG frame of `kind` (0xC0 baseline, 0xC2 progressive) and `sampling` for each component,
// followed by one scan of `coded` bytes of data.
Bytes JpegWithScan(std::uint8_t kind, std::uint16_t width, std::uint16_t height,
                   const Bytes& sampling, std::size_t coded) {
  // The frame holds precision 8, height, width and the component count, then for each component
  // its number, its sampling byte and table 0. The segment length adds the 2 bytes of the length
  // itself. A one-component scan header and `coded` zero bytes follow.
  Bytes frame = {8};
  const Bytes size = Be16({height, width});
  frame.insert(frame.end(), size.begin(), size.end());
  frame.push_back(static_cast<std::uint8_t>(sampling.size()));
  for (std::size_t i = 0; i < sampling.size(); ++i)
    frame.insert(frame.end(), {static_cast<std::uint8_t>(i + 1), sampling[i], 0});
  return Join({{0xFF, 0xD8, 0xFF, kind},
               Be16({static_cast<std::uint16_t>(frame.size() + 2)}),
               frame,
               {0xFF, 0xDA},
               Be16({8}),
               {1, 1, 0, 0, 63, 0},
               Bytes(coded, 0),
               {0xFF, 0xD9}});
}

// A GIF whose first picture is `width` x `height` with `data` bytes of picture data.
Bytes GifWithData(std::uint16_t width, std::uint16_t height, std::size_t data) {
  // Data go out in sub-blocks of at most 255 bytes, each preceded by its length. For example,
  // 70303 bytes make 275 full blocks and one of 178, so 276 length bytes join them.
  Bytes blocks;
  for (std::size_t left = data; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 255);
    blocks.push_back(static_cast<std::uint8_t>(n));
    blocks.insert(blocks.end(), n, 0);
    left -= n;
  }
  return Join({{'G', 'I', 'F', '8', '9', 'a'},
               Words({width, height}),
               {0, 0, 0, 0x2C},
               Words({0, 0, width, height}),
               {0, 8},
               blocks,
               {0, 0x3B}});
}

}  // namespace

// A small file that claims a huge picture is refused before a decoder allocates for it, where
// the format bounds what its data can hold: every 8 x 8 unit of a sequential Huffman-coded JPEG
// takes two bits at least, a byte of GIF data (sub-block sizes counted in) gives 2731 pixels at
// most. A progressive JPEG can
// skip a run of blocks in one code, so only its size limit holds.
TEST(CheckJpegAndGif, DataFarTooShortForTheClaimedSizeIsRefused) {
  const struct {
    const char* name;
    Bytes file;
    bool refused;
  } cases[] = {
      {"baseline, 3 million units, 750000 bytes", JpegWithScan(0xC0, 16000, 12000, {0x11}, 750000),
       false},
      {"baseline, one byte less", JpegWithScan(0xC0, 16000, 12000, {0x11}, 749999), true},
      {"baseline 4:2:0, 750000 units of 16 x 16",
       JpegWithScan(0xC0, 16000, 12000, {0x22, 0x11, 0x11}, 187500), false},
      {"baseline 4:2:0, one byte less",
       JpegWithScan(0xC0, 16000, 12000, {0x22, 0x11, 0x11}, 187499), true},
      {"extended sequential, a kilobyte", JpegWithScan(0xC1, 16000, 12000, {0x11}, 1000), true},
      {"progressive, a kilobyte", JpegWithScan(0xC2, 16000, 12000, {0x11}, 1000), false},
      {"a small baseline picture", JpegWithScan(0xC0, 40, 30, {0x11}, 5), false},
      {"GIF of 192 megapixels, 70303 bytes", GifWithData(16000, 12000, 70303), false},
      {"GIF of 192 megapixels, 70000 bytes", GifWithData(16000, 12000, 70000), true},
      {"GIF of 192 megapixels, ten bytes", GifWithData(16000, 12000, 10), true},
      {"a small GIF, one byte", GifWithData(60, 60, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    try {
      // Every JPEG here starts with 0xFF and every GIF with 'G', so the first byte picks the
      // check.
      if (c.file[0] == 0xFF) {
        CheckJpeg(c.file);
      } else {
        CheckGif(c.file);
      }
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
    if (c.refused) {
      // Both the JPEG and the GIF check refuse with this same message.
      EXPECT_EQ(why, "its picture data are far too short for the size it says it has");
    } else {
      EXPECT_EQ(why, "");
    }
  }
}
