/*
 * Checks a metafile's records against the limits and bitmap rules before a player reads them.
 * MetafileBudget is a running tally fed record by record: it counts records, work in tenths of a
 * record, bitmap pixels and save depth, and throws std::runtime_error at the first limit passed. A
 * bitmap in a record is checked in two steps. The header check validates the header and colour
 * table, charges the pixels to the budget and returns where the pixels begin. The pixel check then
 * confirms the rows fit and that every colour index names a table entry. Each refusal names the
 * record number.
 */
#include "picture/metafile_limits.h"

#include <stdexcept>

#include "icon/dib.h"
#include "picture/bitmap_checks.h"
#include "platform/bytes.h"
#include "platform/checked.h"

namespace {

const std::string kTooMuch = ", more than a picture may have";

[[noreturn]] void Damaged(std::size_t record, const std::string& why) {
  throw std::runtime_error("record " + std::to_string(record) + " holds a bitmap that " + why);
}

bool BitCountFitsCompression(const dib::Header& h) {
  // A core header has no compression field, so only its bit count is checked.
  if (h.size == dib::kCoreHeader)
    return h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 24;
  switch (h.compression) {
    case dib::kRgb:
      return h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 16 ||
             h.bitCount == 24 || h.bitCount == 32;
    case dib::kRle8:
      return h.bitCount == 8;
    case dib::kRle4:
      return h.bitCount == 4;
    case dib::kBitFields:
    case dib::kAlphaBitFields:
      return h.bitCount == 16 || h.bitCount == 32;
    default:
      return false;  // JPEG and PNG inside a bitmap are for printers; no player draws them
  }
}

// The header's checks; returns where the pixels would start after the colour table, whose
// entries it counts.
std::int64_t CheckBitmapHeader(std::span<const std::uint8_t> info, RecordBitmapKind kind,
                               MetafileBudget& budget, std::size_t record, dib::Header& header,
                               std::int64_t& entries) {
  const std::optional<dib::Header> h = dib::ReadHeader(info);
  if (!h) Damaged(record, "is cut short or has a header that is not valid");
  if (!dib::IsKnownHeaderSize(h->size))
    Damaged(record,
            "has a header of " + std::to_string(h->size) + " bytes, which is no known size");
  if (h->width <= 0 || h->height == 0)
    Damaged(record, "measures " + std::to_string(h->width) + " x " + std::to_string(h->height) +
                        " pixels, which no bitmap can");
  if (h->height < 0 && !kind.topDownRows)
    Damaged(record, "is stored top row first, which this kind of drawing cannot show");
  // A negative height means rows stored top first; the row count is its magnitude.
  const std::int64_t rows = h->height < 0 ? -h->height : h->height;
  // The pixels are charged before the bit count is checked, so an oversized bitmap is refused for
  // its size first.
  budget.Bitmap(h->width, rows);
  if (!BitCountFitsCompression(*h))
    Damaged(record, "has " + std::to_string(h->bitCount) + " bits a pixel with compression " +
                        std::to_string(h->compression) + ", which do not go together");
  // The table follows the header and any colour masks that this header size and compression place
  // after it.
  const std::int64_t tableOffset =
      std::int64_t{h->size} + dib::MaskBytesAfterHeader(h->size, h->compression);
  entries = dib::TableEntries(h->bitCount, h->coloursUsed);
  // Palette-index tables hold 2-byte entries; otherwise the entry size follows from the header
  // size.
  const std::int64_t entryBytes = kind.paletteIndices ? 2 : dib::TableEntryBytes(h->size);
  if (!dib::Fits(tableOffset, entries, entryBytes, static_cast<std::int64_t>(info.size())))
    Damaged(record, "has a colour table that runs past the end of the record");
  header = *h;
  // With a table offset of 40 and 256 entries of 4 bytes, the pixels start at 40 + 1024 = 1064.
  return tableOffset + entries * entryBytes;
}

// The players look a pixel's colour up in the table without asking whether the table has that
// entry, so every index must name one.
[[noreturn]] void IndexPastTable(std::size_t record) {
  Damaged(record, "has pixels whose colours are not in its colour table");
}

// Run-length pixels: each run, literal and jump must stay inside the bitmap, and name colours
// the table has. The pixels may end without their end mark, as some writers leave it out.
void CheckRunLengthBits(const dib::Header& h, std::int64_t entries,
                        std::span<const std::uint8_t> bits, std::size_t record) {
  const bool rle8 = h.compression == dib::kRle8;
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  const auto outside = [&] { Damaged(record, "has compressed pixels that fall outside it"); };
  const auto index = [&](std::uint8_t value, int nibble) {
    // In 4-bit data the high nibble is the first pixel and the low nibble the second.
    const int colour = rle8 ? value : (nibble == 0 ? value >> 4 : value & 0x0F);
    if (colour >= entries) IndexPastTable(record);
  };
  bytes::ByteReader r(bits);
  std::int64_t x = 0, y = 0;
  while (r.has(2)) {
    const std::uint8_t count = r.u8(), value = r.u8();
    if (count > 0) {  // a run of one colour (two alternating ones in 4 bits)
      // Only the run's first colour is checked, plus its second when the run is longer than one,
      // since a 4-bit run alternates the two nibbles.
      if (y >= rows || x + count > h.width) outside();
      index(value, 0);
      if (count > 1) index(value, 1);
      x += count;
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return;
    } else if (value == 2) {  // a jump right and up
      x += r.u8();
      y += r.u8();
      // A jump may land exactly on the right edge or just below the last row, so only going past
      // these is refused; r.ok() fails when the two offset bytes ran out.
      if (!r.ok() || x > h.width || y > rows) outside();
    } else {  // `value` pixels as they are, padded to a 16-bit boundary
      // 4-bit literals pack two pixels a byte: 5 pixels take 3 bytes, then 1 pad byte because 3 is
      // odd.
      const std::size_t bytes = rle8 ? value : (value + 1u) / 2u;
      const std::span<const std::uint8_t> literal = r.bytes(bytes);
      r.skip(bytes % 2);
      // The r.ok() test comes before any indexing into `literal`, so a short literal is refused
      // before it is read.
      if (!r.ok() || y >= rows || x + value > h.width) outside();
      for (int i = 0; i < value; ++i)
        index(literal[static_cast<std::size_t>(rle8 ? i : i / 2)], i % 2);
      x += value;
    }
  }
}

void CheckBitmapBits(const dib::Header& h, std::int64_t entries, std::span<const std::uint8_t> bits,
                     std::size_t record) {
  if (h.compression == dib::kRle8 || h.compression == dib::kRle4) {
    CheckRunLengthBits(h, entries, bits, record);
    return;
  }
  // The saturated product keeps a huge width times bit count from wrapping around.
  const std::int64_t stride = RowBytes((CheckedInt(h.width) * h.bitCount).Saturated());
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  if (!dib::Fits(0, rows, stride, static_cast<std::int64_t>(bits.size())))
    Damaged(record, "has pixels that run past the end of the record");
  // No index check is needed for direct colour, or when the table covers every value the bit count
  // can hold, e.g. 16 entries at 4 bits.
  if (h.bitCount > 8 || entries >= (std::int64_t{1} << h.bitCount)) return;
  const int perByte = 8 / h.bitCount;
  const auto mask = static_cast<std::uint8_t>((1u << h.bitCount) - 1);
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = bits.data() + y * stride;
    for (std::int64_t x = 0; x < h.width; ++x) {
      // Pixels fill each byte from the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      const int shift = 8 - h.bitCount * static_cast<int>(x % perByte + 1);
      if (((row[x / perByte] >> shift) & mask) >= entries) IndexPastTable(record);
    }
  }
}

}  // namespace

void MetafileBudget::Record() {
  if (++records_ > kMaxMetafileRecords)
    throw std::runtime_error("the drawing has more than " + std::to_string(kMaxMetafileRecords) +
                             " records" + kTooMuch);
  // A record itself costs one record's worth, 10 tenths.
  Work(kPointsPerRecord);
}

// A negative count is charged as nothing.
void MetafileBudget::Points(std::int64_t count) { Work(count < 0 ? 0 : count); }

// A clip change costs 10 × 10 = 100 tenths.
void MetafileBudget::ClipChange() { Work(kRecordsPerClipChange * kPointsPerRecord); }

void MetafileBudget::Work(std::int64_t tenths) {
  // The limit is 100,000 × 10 = 1,000,000 tenths.
  constexpr std::int64_t limit = kMaxMetafileRecords * kPointsPerRecord;
  // Counts come from 32-bit fields, so this sum cannot overflow before it passes the limit.
  work_ += tenths;
  if (work_ > limit)
    throw std::runtime_error("the drawing has more to draw than " +
                             std::to_string(kMaxMetafileRecords) +
                             " records' worth of shapes, points, text and clip changes" + kTooMuch);
}

void MetafileBudget::Bitmap(std::int64_t width, std::int64_t height) {
  // A single bitmap is checked on its own first, then added to the drawing's running total.
  if (OverPixelLimit({width, height}))
    throw std::runtime_error("it holds a bitmap of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels" + kPixelLimitText);
  pixels_ += width * height;
  if (pixels_ > kMaxPicturePixels)
    throw std::runtime_error("its bitmaps hold " + std::to_string(pixels_) + " pixels in all" +
                             kPixelLimitText);
}

void MetafileBudget::Save() {
  if (++depth_ > kMaxSavedStates)
    throw std::runtime_error("the drawing saves its state more than " +
                             std::to_string(kMaxSavedStates) + " levels deep" + kTooMuch);
}

void MetafileBudget::Restore(std::int64_t levels) {
  // Zero, negative or excessive levels leave the depth unchanged, so the depth never goes below
  // zero.
  if (levels >= 1 && levels <= depth_) depth_ -= levels;
}

void CheckRecordBitmap(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                       RecordBitmapKind kind, MetafileBudget& budget, std::size_t record) {
  dib::Header header;
  std::int64_t entries = 0;
  CheckBitmapHeader(info, kind, budget, record, header, entries);
  CheckBitmapBits(header, entries, bits, record);
}

void CheckPackedRecordBitmap(std::span<const std::uint8_t> dib, RecordBitmapKind kind,
                             MetafileBudget& budget, std::size_t record) {
  dib::Header header;
  std::int64_t entries = 0;
  const auto bitsAt =
      static_cast<std::size_t>(CheckBitmapHeader(dib, kind, budget, record, header, entries));
  CheckBitmapBits(header, entries, dib.subspan(bitsAt), record);
}

void RecordCutShort(std::size_t record) {
  throw std::runtime_error("record " + std::to_string(record) + " is shorter than its own fields");
}
