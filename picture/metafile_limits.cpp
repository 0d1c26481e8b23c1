#include "picture/metafile_limits.h"

#include <stdexcept>

#include "icon/dib.h"
#include "picture/bitmap_checks.h"

namespace {

const std::string kTooMuch = ", more than a picture may have";

[[noreturn]] void Damaged(std::size_t record, const std::string& why) {
  throw std::runtime_error("record " + std::to_string(record) + " holds a bitmap that " + why);
}

bool BitCountFitsCompression(const dib::Header& h) {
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

// The header's checks; returns where the pixels would start after the colour table.
std::int64_t CheckBitmapHeader(std::span<const std::uint8_t> info, RecordBitmapKind kind,
                               MetafileBudget& budget, std::size_t record, dib::Header& header) {
  const std::optional<dib::Header> h = dib::ReadHeader(info);
  if (!h) Damaged(record, "is cut short or has a header that is not valid");
  if (!dib::IsKnownHeaderSize(h->size))
    Damaged(record, "has a header of " + std::to_string(h->size) + " bytes, which is no known size");
  if (h->width <= 0 || h->height == 0)
    Damaged(record, "measures " + std::to_string(h->width) + " x " + std::to_string(h->height) +
                       " pixels, which no bitmap can");
  if (h->height < 0 && !kind.topDownRows)
    Damaged(record, "is stored top row first, which this kind of drawing cannot show");
  const std::int64_t rows = h->height < 0 ? -h->height : h->height;
  budget.Bitmap(h->width, rows);
  if (!BitCountFitsCompression(*h))
    Damaged(record, "has " + std::to_string(h->bitCount) + " bits a pixel with compression " +
                       std::to_string(h->compression) + ", which do not go together");
  const std::int64_t tableOffset =
      std::int64_t{h->size} + dib::MaskBytesAfterHeader(h->size, h->compression);
  const std::int64_t entries = dib::TableEntries(h->bitCount, h->coloursUsed);
  const std::int64_t entryBytes = kind.paletteIndices ? 2 : dib::TableEntryBytes(h->size);
  if (!dib::Fits(tableOffset, entries, entryBytes, static_cast<std::int64_t>(info.size())))
    Damaged(record, "has a colour table that runs past the end of the record");
  header = *h;
  return tableOffset + entries * entryBytes;
}

void CheckBitmapBits(const dib::Header& h, std::span<const std::uint8_t> bits, std::size_t record) {
  // Compressed pixels are read as far as their own end marks go, within the record.
  if (h.compression == dib::kRle8 || h.compression == dib::kRle4) return;
  const std::int64_t stride = RowBytes(h.width * h.bitCount);
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  if (!dib::Fits(0, rows, stride, static_cast<std::int64_t>(bits.size())))
    Damaged(record, "has pixels that run past the end of the record");
}

}  // namespace

void MetafileBudget::Record() {
  if (++records_ > kMaxMetafileRecords)
    throw std::runtime_error("the drawing has more than " + std::to_string(kMaxMetafileRecords) +
                             " records" + kTooMuch);
  Work(kPointsPerRecord);
}

void MetafileBudget::Points(std::int64_t count) { Work(count < 0 ? 0 : count); }

void MetafileBudget::ClipChange() { Work(kRecordsPerClipChange * kPointsPerRecord); }

void MetafileBudget::Work(std::int64_t tenths) {
  constexpr std::int64_t limit = kMaxMetafileRecords * kPointsPerRecord;
  // Counts come from 32-bit fields, so this sum cannot overflow before it passes the limit.
  work_ += tenths;
  if (work_ > limit)
    throw std::runtime_error("the drawing has more to draw than " +
                             std::to_string(kMaxMetafileRecords) +
                             " records' worth of shapes, points, text and clip changes" +
                             kTooMuch);
}

void MetafileBudget::Bitmap(std::int64_t width, std::int64_t height) {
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
  if (levels >= 1 && levels <= depth_) depth_ -= levels;
}

void CheckRecordBitmap(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                       RecordBitmapKind kind, MetafileBudget& budget, std::size_t record) {
  dib::Header header;
  CheckBitmapHeader(info, kind, budget, record, header);
  CheckBitmapBits(header, bits, record);
}

void CheckPackedRecordBitmap(std::span<const std::uint8_t> dib, RecordBitmapKind kind,
                             MetafileBudget& budget, std::size_t record) {
  dib::Header header;
  const auto bitsAt =
      static_cast<std::size_t>(CheckBitmapHeader(dib, kind, budget, record, header));
  CheckBitmapBits(header, dib.subspan(bitsAt), record);
}

void RecordCutShort(std::size_t record) {
  throw std::runtime_error("record " + std::to_string(record) +
                           " is shorter than its own fields");
}
