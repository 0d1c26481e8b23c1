#include "picture/wmf_records.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include "picture/metafile_limits.h"
#include "platform/bytes.h"
#include "platform/checked.h"

namespace {

// The standard header that follows any placeable one: type, header words (9), version, file
// size in words, object count, largest record in words, and an unused word.
constexpr std::size_t kStandardHeader = 18;
constexpr std::uint16_t kHeaderWords = 9;
// A record: its size in 16-bit words (32 bits), its function (16 bits), then its parameters.
constexpr std::size_t kRecordHead = 6;

// The record functions of the format; any other is dropped before playback.
enum Function : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kRealizePalette = 0x0035,
  kSetPalEntries = 0x0037,
  kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetRelAbs = 0x0105,
  kSetPolyFillMode = 0x0106,
  kSetStretchBltMode = 0x0107,
  kSetTextCharExtra = 0x0108,
  kRestoreDc = 0x0127,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kResizePalette = 0x0139,
  kDibCreatePatternBrush = 0x0142,
  kSetLayout = 0x0149,
  kDeleteObject = 0x01F0,
  kCreatePatternBrush = 0x01F9,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetTextJustification = 0x020A,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kOffsetClipRgn = 0x0220,
  kFillRegion = 0x0228,
  kSetMapperFlags = 0x0231,
  kSelectPalette = 0x0234,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kScaleWindowExt = 0x0410,
  kScaleViewportExt = 0x0412,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kEllipse = 0x0418,
  kFloodFill = 0x0419,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kFrameRegion = 0x0429,
  kAnimatePalette = 0x0436,
  kTextOut = 0x0521,
  kPolyPolygon = 0x0538,
  kExtFloodFill = 0x0548,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kEscape = 0x0626,
  kCreateRegion = 0x06FF,
  kArc = 0x0817,
  kPie = 0x081A,
  kChord = 0x0830,
  kBitBlt = 0x0922,
  kDibBitBlt = 0x0940,
  kExtTextOut = 0x0A32,
  kStretchBlt = 0x0B23,
  kDibStretchBlt = 0x0B41,
  kSetDibToDev = 0x0D33,
  kStretchDib = 0x0F43,
};

// The 16-bit field at `at` of a record's parameters; 0 when the record is shorter.
std::uint16_t Field(std::span<const std::uint8_t> params, std::size_t at) {
  return bytes::ByteReader(params).at(at, 2).u16();
}

// The 16-bit words of fixed fields each record carries; -1 for a function we do not know.
int FixedWords(std::uint16_t function) {
  switch (function) {
    case kEof:
    case kSaveDc:
    case kRealizePalette:
    case kSetRelAbs:
      return 0;
    case kSetBkMode:
    case kSetMapMode:
    case kSetRop2:
    case kSetPolyFillMode:
    case kSetStretchBltMode:
    case kSetTextCharExtra:
    case kRestoreDc:
    case kInvertRegion:
    case kPaintRegion:
    case kSelectClipRegion:
    case kSelectObject:
    case kSetTextAlign:
    case kResizePalette:
    case kDeleteObject:
    case kSelectPalette:
    case kPolygon:
    case kPolyline:
    case kTextOut:
    case kPolyPolygon:
      return 1;
    case kSetPalEntries:
    case kCreatePalette:
    case kAnimatePalette:
    case kDibCreatePatternBrush:
    case kSetLayout:
    case kSetBkColor:
    case kSetTextColor:
    case kSetTextJustification:
    case kSetWindowOrg:
    case kSetWindowExt:
    case kSetViewportOrg:
    case kSetViewportExt:
    case kOffsetWindowOrg:
    case kOffsetViewportOrg:
    case kLineTo:
    case kMoveTo:
    case kOffsetClipRgn:
    case kFillRegion:
    case kSetMapperFlags:
    case kEscape:
      return 2;
    case kCreateBrushIndirect:
    case kScaleWindowExt:
    case kScaleViewportExt:
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kEllipse:
    case kFloodFill:
    case kRectangle:
    case kSetPixel:
    case kFrameRegion:
    case kExtTextOut:
      return 4;
    case kCreatePenIndirect:
    case kExtFloodFill:
      return 5;
    case kRoundRect:
    case kPatBlt:
      return 6;
    case kArc:
    case kPie:
    case kChord:
    case kDibBitBlt:
    case kBitBlt:
      return 8;
    case kCreateFontIndirect:
    case kSetDibToDev:
      return 9;
    case kStretchBlt:
    case kDibStretchBlt:
      return 10;
    case kStretchDib:
      return 11;
    case kCreatePatternBrush:
      return 14;  // the old bitmap's header and its reserved bytes
    case kCreateRegion:
      return 11;
    default:
      return -1;
  }
}

// A bitmap of the oldest kind (a device-dependent bitmap header and its rows) at `at`.
void CheckOldBitmap(bytes::ByteReader r, std::size_t pixelsAt, MetafileBudget& budget,
                    std::size_t record) {
  r.skip(2);  // type
  const std::int64_t width = r.i16(), height = r.i16(), widthBytes = r.i16();
  const std::uint8_t planes = r.u8(), bitsPixel = r.u8();
  if (!r.ok()) RecordCutShort(record);
  const bool bitsKnown = bitsPixel == 1 || bitsPixel == 4 || bitsPixel == 8 || bitsPixel == 16 ||
                         bitsPixel == 24 || bitsPixel == 32;
  if (width <= 0 || height <= 0 || planes != 1 || !bitsKnown ||
      widthBytes < ((CheckedInt(width) * bitsPixel + 7).Saturated()) / 8)
    throw std::runtime_error("record " + std::to_string(record) +
                             " holds a bitmap whose header is not valid");
  budget.Bitmap(width, height);
  const std::int64_t pixelBytes = (CheckedInt(widthBytes) * height).Saturated();
  if (!r.seek(pixelsAt) || !r.has(static_cast<std::size_t>(pixelBytes)))
    throw std::runtime_error("record " + std::to_string(record) +
                             " holds a bitmap whose pixels run past the end of the record");
}

// The checks of one record's fields (`params`, after its size and function) before libwmf reads
// them: counts that reach past the record, bitmaps, and what the drawing asks for. Returns
// false for a record of a function we do not know, which is dropped.
bool CheckWmfRecord(std::uint16_t function, std::span<const std::uint8_t> params,
                    MetafileBudget& budget, std::size_t record) {
  const int fixed = FixedWords(function);
  if (fixed < 0) return false;
  const std::size_t words = params.size() / 2;
  if (words < static_cast<std::size_t>(fixed)) RecordCutShort(record);
  bytes::ByteReader r(params);
  const auto need = [&](std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > words) RecordCutShort(record);
  };
  // A record of a blit function with exactly this many parameter words has no bitmap.
  const auto withoutBitmap = [&](std::size_t bare) { return words == bare; };
  const auto packedBitmap = [&](std::size_t at, bool paletteIndices) {
    CheckPackedRecordBitmap(params.subspan(std::min(at, params.size())),
                            RecordBitmapKind{paletteIndices, false}, budget, record);
  };
  switch (function) {
    case kSaveDc:
      budget.Save();
      break;
    case kRestoreDc: {  // relative when negative, else the n-th saved state
      const std::int64_t n = r.i16();
      budget.Restore(n < 0 ? -n : budget.Depth() - n + 1);
      break;
    }
    case kSetPalEntries:
    case kCreatePalette:
    case kAnimatePalette:
      r.skip(2);
      need(2 + 2 * std::int64_t{r.u16()});
      break;
    case kPolygon:
    case kPolyline: {
      const std::int64_t points = r.u16();
      need(1 + 2 * points);
      budget.Points(points);
      break;
    }
    case kPolyPolygon: {
      const std::int64_t polygons = r.u16();
      need(1 + polygons);
      CheckedInt points = 0;
      for (std::int64_t i = 0; i < polygons; ++i) points = points + r.u16();
      need((1 + polygons + 2 * points).Saturated());
      budget.Points(points.Saturated());
      break;
    }
    case kTextOut: {
      const std::int64_t length = r.u16();
      need(1 + (length + 1) / 2 + 2);
      budget.Points(length);
      break;
    }
    case kExtTextOut: {
      r.skip(4);
      const std::int64_t length = r.u16();
      const std::uint16_t options = r.u16();
      const std::int64_t rectangle = (options & 0x0006) != 0 ? 4 : 0;  // opaque or clipped
      need(4 + rectangle + (length + 1) / 2);
      budget.Points(length);
      break;
    }
    case kEscape:
      r.skip(2);
      need(2 + (std::int64_t{r.u16()} + 1) / 2);
      break;
    case kCreateRegion: {
      r.skip(8);
      r.skip(2);  // region size
      const std::uint16_t scans = r.u16();
      r.skip(2 + 8);  // largest scan, bounds
      for (std::uint16_t i = 0; i < scans; ++i) {
        const std::uint16_t count = r.u16();  // left and right ends of the scan's intervals
        r.skip(4 + 2 * std::size_t{count} + 2);
        budget.Points(count);
      }
      if (!r.ok()) RecordCutShort(record);
      break;
    }
    case kDibBitBlt:
      if (!withoutBitmap(9)) packedBitmap(16, false);
      break;
    case kDibStretchBlt:
      if (!withoutBitmap(11)) packedBitmap(20, false);
      break;
    case kStretchDib:
      packedBitmap(22, Field(params, 4) == 1);
      break;
    case kSetDibToDev:
      packedBitmap(18, Field(params, 0) == 1);
      break;
    case kDibCreatePatternBrush:  // a pattern's colours are its own whatever the usage says
      packedBitmap(4, Field(params, 0) != 3 && Field(params, 2) == 1);
      break;
    case kBitBlt:
      if (!withoutBitmap(9)) {
        r.seek(16);
        CheckOldBitmap(r, 26, budget, record);
      }
      break;
    case kStretchBlt:
      if (!withoutBitmap(11)) {
        r.seek(20);
        CheckOldBitmap(r, 30, budget, record);
      }
      break;
    case kCreatePatternBrush:
      CheckOldBitmap(r, 28, budget, record);
      break;
    default:
      break;
  }
  return true;
}

bool IsPlaceable(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  return r.u32() == kWmfPlaceableKey && r.ok();
}

void SetU16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// The header's largest-record field (in words) made true of the records from `first` on: libwmf
// allocates a buffer of that size, so a made-up value in a small file would ask it for gigabytes.
void SetLargestRecord(std::vector<unsigned char>& file, std::size_t first) {
  std::uint32_t largest = 3;
  bytes::ByteReader records(file);
  records.skip(first);
  while (records.remaining() > 0) {
    const std::uint32_t words = records.u32();
    if (!records.ok() || words < 3 || !records.skip(2 * std::size_t{words} - 4)) break;
    largest = std::max(largest, words);
  }
  bytes::SetU32(file, first - kStandardHeader + 12, largest);
}

// Rewrites a checked WMF's records one at a time (see PlayableWmf): it follows the objects the
// writer creates, selects and deletes in a table of its own, and the states it saves.
class WmfRewriter {
 public:
  // `head` is the file up to its first record.
  explicit WmfRewriter(std::span<const std::uint8_t> head)
      : out_(head.begin(), head.end()), header_(head.size() - kStandardHeader) {
    // The platform's defaults, a black pen and a white brush, made and held before anything
    // else.
    Put(kCreatePenIndirect, {0, 0, 0, 0, 0});
    Put(kCreateBrushIndirect, {0, 0xFFFF, 0x00FF, 0});
    state_.pen = Create(Kind::Pen);
    state_.brush = Create(Kind::Brush);
    ours_[0].held = ours_[1].held = true;
  }

  // Takes one whole record; false once it was the last.
  bool Take(std::span<const std::uint8_t> record);

  // Whether the file needs more object slots than a WMF can number.
  bool TooManySlots() const { return ours_.size() > 0xFFFF; }

  // The rewritten file, its header's file size (in words) and table size following the changes.
  std::vector<unsigned char> Finish() {
    bytes::SetU32(out_, header_ + 6, static_cast<std::uint32_t>((out_.size() - header_) / 2));
    if (ours_.size() > bytes::U16(out_, header_ + 10))
      SetU16(out_, header_ + 10, static_cast<std::uint16_t>(ours_.size()));
    SetLargestRecord(out_, header_ + kStandardHeader);
    return std::move(out_);
  }

 private:
  enum class Kind { Pen, Brush, Font, Palette, Region };
  struct Slot {
    bool used = false;
    bool held = false;  // selected when a state was saved, or deleted while selected
    Kind kind = Kind::Pen;
  };
  struct State {
    int pen = -1, brush = -1, font = -1, palette = -1;  // our slots
  };

  static std::optional<Kind> CreatedKind(std::uint16_t function) {
    switch (function) {
      case kCreatePenIndirect:
        return Kind::Pen;
      case kCreateBrushIndirect:
      case kCreatePatternBrush:
      case kDibCreatePatternBrush:
        return Kind::Brush;
      case kCreateFontIndirect:
        return Kind::Font;
      case kCreatePalette:
        return Kind::Palette;
      case kCreateRegion:
        return Kind::Region;
      default:
        return std::nullopt;
    }
  }

  void Put(std::uint16_t function, std::initializer_list<std::uint16_t> params) {
    bytes::PutU32(out_, static_cast<std::uint32_t>(3 + params.size()));
    bytes::PutU16(out_, function);
    for (std::uint16_t v : params) bytes::PutU16(out_, v);
  }

  // The first free slot of a table, added at its end when there is none.
  template <typename Table, typename IsFree, typename Fresh>
  static std::size_t FirstFree(Table& table, IsFree isFree, Fresh fresh) {
    std::size_t i = 0;
    while (i < table.size() && !isFree(table[i])) ++i;
    if (i == table.size()) table.push_back(fresh);
    return i;
  }

  int Create(Kind kind) {
    const std::size_t o = FirstFree(
        ours_, [](const Slot& x) { return !x.used; }, Slot{});
    ours_[o] = Slot{true, false, kind};
    return static_cast<int>(o);
  }

  int Mapped(std::uint16_t w) const { return w < writerSlots_.size() ? writerSlots_[w] : -1; }

  // The object number in the output at `field` becomes our slot; -1 when the writer has none.
  int Renumber(std::size_t field) {
    const int o = Mapped(bytes::U16(out_, field));
    if (o >= 0) SetU16(out_, field, static_cast<std::uint16_t>(o));
    return o;
  }

  void Select(std::size_t field) {
    const int o = Renumber(field);
    if (o < 0) return;
    const Kind kind = ours_[static_cast<std::size_t>(o)].kind;
    if (kind == Kind::Pen) state_.pen = o;
    if (kind == Kind::Brush) state_.brush = o;
    if (kind == Kind::Font) state_.font = o;
  }

  void SaveState() {
    for (int o : {state_.pen, state_.brush, state_.font, state_.palette})
      if (o >= 0) ours_[static_cast<std::size_t>(o)].held = true;
    saved_.push_back(state_);
  }

  // RESTOREDC `n`: relative when negative, else the n-th saved state. The record at `at` is
  // replaced by as many single restores; one that cannot be met is dropped.
  void RestoreState(std::size_t at, std::int16_t n) {
    const std::int64_t levels =
        n < 0 ? -std::int64_t{n} : static_cast<std::int64_t>(saved_.size()) - n + 1;
    out_.resize(at);
    if (n == 0 || levels < 1 || levels > static_cast<std::int64_t>(saved_.size())) return;
    for (std::int64_t k = 0; k < levels; ++k) {
      state_ = saved_.back();
      saved_.pop_back();
      Put(kRestoreDc, {0xFFFF});
    }
  }

  // DELETEOBJECT of the record at `at`: an object still in use stays in its slot, which nothing
  // else will take, and the record is dropped.
  void Delete(std::size_t at, std::size_t field) {
    const std::uint16_t w = bytes::U16(out_, field);
    const int o = Mapped(w);
    if (o < 0) return;
    writerSlots_[w] = -1;
    Slot& slot = ours_[static_cast<std::size_t>(o)];
    if (slot.held || o == state_.pen || o == state_.brush || o == state_.font ||
        o == state_.palette) {
      slot.held = true;
      out_.resize(at);
    } else {
      slot.used = false;
      SetU16(out_, field, static_cast<std::uint16_t>(o));
    }
  }

  // A new object: both tables give it the first free slot, and the object selected before it
  // of its kind is selected again.
  void Created(Kind kind) {
    const std::size_t w = FirstFree(
        writerSlots_, [](int x) { return x < 0; }, -1);
    writerSlots_[w] = Create(kind);
    const int previous = kind == Kind::Pen     ? state_.pen
                         : kind == Kind::Brush ? state_.brush
                         : kind == Kind::Font  ? state_.font
                                               : -1;
    if (previous >= 0) Put(kSelectObject, {static_cast<std::uint16_t>(previous)});
  }

  std::vector<unsigned char> out_;
  std::size_t header_;            // bytes before the standard header: 0 or the placeable header
  std::vector<int> writerSlots_;  // the writer's slot -> ours, -1 when free
  std::vector<Slot> ours_;
  State state_;
  std::vector<State> saved_;
};

bool WmfRewriter::Take(std::span<const std::uint8_t> record) {
  bytes::ByteReader r(record);
  const std::size_t count = r.u32() - 3;  // parameters, in words
  const std::uint16_t function = r.u16();
  if (FixedWords(function) < 0) return true;  // no player knows what it holds
  const std::size_t at = out_.size(), params = at + kRecordHead;
  out_.insert(out_.end(), record.begin(), record.end());
  switch (function) {
    case kSelectObject:
      if (count >= 1) Select(params);
      break;
    case kSelectPalette:
      if (count >= 1) {
        const int o = Renumber(params);
        if (o >= 0) state_.palette = o;
      }
      break;
    case kSaveDc:
      SaveState();
      break;
    case kRestoreDc:
      RestoreState(at, count >= 1 ? static_cast<std::int16_t>(bytes::U16(out_, params)) : -1);
      break;
    case kDeleteObject:
      if (count >= 1) Delete(at, params);
      break;
    case kSelectClipRegion:
    case kPaintRegion:
    case kInvertRegion:
      if (count >= 1) Renumber(params);
      break;
    case kFillRegion:   // a region and a brush
    case kFrameRegion:  // a region, a brush and a size
      if (count >= 2) {
        Renumber(params);
        Renumber(params + 2);
      }
      break;
    default:
      if (const std::optional<Kind> created = CreatedKind(function)) Created(*created);
      break;
  }
  return function != kEof;
}

}  // namespace

bool LooksLikeWmf(std::span<const std::uint8_t> b) {
  if (IsPlaceable(b)) return true;
  bytes::ByteReader r(b);
  const std::uint16_t type = r.u16(), headerWords = r.u16(), version = r.u16();
  return b.size() >= kStandardHeader && (type == 1 || type == 2) && headerWords == kHeaderWords &&
         (version == 0x0100 || version == 0x0300);
}

std::optional<WmfPlaceable> ReadWmfPlaceable(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  if (r.u32() != kWmfPlaceableKey || !r.has(kWmfPlaceableSize - 4)) return std::nullopt;
  r.skip(2);  // the handle, unused on disk
  WmfPlaceable p;
  p.left = r.i16();
  p.top = r.i16();
  p.right = r.i16();
  p.bottom = r.i16();
  p.unitsPerInch = r.u16();
  return p;
}

std::size_t CheckWmf(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  if (IsPlaceable(b)) {
    const std::optional<WmfPlaceable> p = ReadWmfPlaceable(b);
    if (!p) throw std::runtime_error("the placeable header is cut short");
    if (p->unitsPerInch == 0) throw std::runtime_error("the header gives 0 units to the inch");
    if (p->right == p->left || p->bottom == p->top)
      throw std::runtime_error("the picture frame is empty");
    r.skip(kWmfPlaceableSize);
  }
  bytes::ByteReader header = r.sub(kStandardHeader);
  if (!header.ok()) throw std::runtime_error("the metafile header is cut short");
  const std::uint16_t type = header.u16(), headerWords = header.u16();
  if ((type != 1 && type != 2) || headerWords != kHeaderWords)
    throw std::runtime_error("the metafile header is not valid");
  MetafileBudget budget;
  for (std::size_t record = 1;; ++record) {
    bytes::ByteReader head = r;
    const std::uint64_t words = head.u32();
    const std::uint16_t function = head.u16();
    if (!head.ok()) throw std::runtime_error("the file ends before its last record");
    if (words < 3) throw std::runtime_error("a record has an impossible size");
    if (words * 2 > r.remaining())
      throw std::runtime_error("a record runs past the end of the file");
    budget.Record();
    CheckWmfRecord(function, head.bytes(static_cast<std::size_t>(words * 2) - kRecordHead), budget,
                   record);
    r.skip(static_cast<std::size_t>(words * 2));
    if (function == kEof) return r.offset();
  }
}

std::vector<unsigned char> PlayableWmf(std::span<const std::uint8_t> b, std::size_t length) {
  const std::span<const std::uint8_t> file = b.first(length);
  const std::size_t first = (IsPlaceable(file) ? kWmfPlaceableSize : 0) + kStandardHeader;
  WmfRewriter rewriter(file.first(first));
  bytes::ByteReader records(file);
  records.skip(first);
  while (records.remaining() > 0) {
    bytes::ByteReader head = records;
    const std::uint64_t words = head.u32();
    const std::span<const std::uint8_t> record = records.bytes(static_cast<std::size_t>(words * 2));
    if (!records.ok() || !rewriter.Take(record)) break;
  }
  if (rewriter.TooManySlots()) {
    std::vector<unsigned char> unchanged(file.begin(), file.end());
    SetLargestRecord(unchanged, first);
    return unchanged;
  }
  return rewriter.Finish();
}
