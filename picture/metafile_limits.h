#pragma once

// What a metafile may ask of the players behind our record pre-pass: how many records, how much
// drawing, how deep its saved states nest and how many bitmap pixels it carries. A file past a
// limit is refused with one message saying which, before libwmf or libemf2svg sees it. Qt-free,
// and fuzzed.

#include <cstdint>
#include <span>
#include <string>

// Drawings past this size take longer than a picture may to load and draw: they are refused,
// not drawn slowly. Records are counted, and the drawing's work in records' worth: a record is
// one, ten points of lines and shapes or ten characters of text are one, a change of the clip
// region (drawn as a mask of its own) is ten.
inline constexpr std::int64_t kMaxMetafileRecords = 100'000;
inline constexpr std::int64_t kPointsPerRecord = 10;
inline constexpr std::int64_t kRecordsPerClipChange = 10;
// Saved drawing states nest a few dozen levels in real drawings; libwmf's cost grows with the
// square of the depth.
inline constexpr std::int64_t kMaxSavedStates = 256;

// Counts what a metafile's records ask for as the pre-pass walks them, and throws
// std::runtime_error with the message of the first limit a record passes.
class MetafileBudget {
 public:
  void Record();
  void Points(std::int64_t count);
  void ClipChange();
  // A bitmap carried in a record; all of a drawing's bitmaps share the 200-megapixel limit of a
  // picture.
  void Bitmap(std::int64_t width, std::int64_t height);
  void Save();
  // `levels` states are restored; asking for more than are saved restores none.
  void Restore(std::int64_t levels);

  std::int64_t Records() const { return records_; }
  std::int64_t Depth() const { return depth_; }

 private:
  void Work(std::int64_t tenths);

  std::int64_t records_ = 0;
  std::int64_t work_ = 0;  // tenths of a record
  std::int64_t pixels_ = 0;
  std::int64_t depth_ = 0;
};

// How a bitmap in a record is stored, as far as its checks go.
struct RecordBitmapKind {
  // The colour table holds 16-bit indices into the drawing's palette instead of colours.
  bool paletteIndices = false;
  // The player reads bitmaps stored top row first (libemf2svg does, libwmf does not).
  bool topDownRows = false;
};

// A bitmap (DIB) stored in record number `record`: `info` from its header to the end of its
// colour table or beyond, `bits` its pixel data (both may run on past what the bitmap needs).
// The header must be one the players read (12, 40, 52, 56, 108 or 124 bytes), the bitmap at
// least 1 x 1, its bit count and compression ones that go together, and its colour table and
// pixels inside the record. The bitmap's pixels count against `budget`. Throws
// std::runtime_error saying what is wrong.
void CheckRecordBitmap(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                       RecordBitmapKind kind, MetafileBudget& budget, std::size_t record);

// The same for a bitmap whose pixels follow its header and colour table in one piece.
void CheckPackedRecordBitmap(std::span<const std::uint8_t> dib, RecordBitmapKind kind,
                             MetafileBudget& budget, std::size_t record);

// Refuses record number `record` for being shorter than its fields.
[[noreturn]] void RecordCutShort(std::size_t record);
