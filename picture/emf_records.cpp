#include "picture/emf_records.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "picture/metafile_limits.h"
#include "platform/bytes.h"

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kHeaderBytes = 88;             // the header record's fields we read

// The record types the checks and the rewriting name.
enum RecordType : std::uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kSetBrushOrgEx = 13,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapperFlags = 16,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetRop2 = 20,
  kSetStretchBltMode = 21,
  kSetTextAlign = 22,
  kSetColorAdjustment = 23,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kSelectPalette = 48,
  kCreatePalette = 49,
  kSetPaletteEntries = 50,
  kResizePalette = 51,
  kExtFloodFill = 53,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kGdiComment = 70,
  kFillRgn = 71,
  kFrameRgn = 72,
  kInvertRgn = 73,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kMaskBlt = 78,
  kPlgBlt = 79,
  kSetDiBitsToDevice = 80,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
  kPolyTextOutA = 96,
  kPolyTextOutW = 97,
  kSetIcmMode = 98,
  kSetColorSpace = 100,
  kDeleteColorSpace = 101,
  kAlphaBlend = 114,
  kSetLayout = 115,
  kTransparentBlt = 116,
  kGradientFill = 118,
};

// The region modes of the clip records.
enum RegionMode : std::uint32_t { kRgnAnd = 1, kRgnDiff = 4, kRgnCopy = 5 };

// The 32-bit field at `at` of a record; 0 when the record is shorter.
std::uint32_t Field(std::span<const std::uint8_t> r, std::size_t at) {
  return bytes::ByteReader(r).at(at, 4).u32();
}

// The bytes of fixed fields (with the type and size) of the records that carry fields; 0 for
// records of no fields or of a type we do not know, which the players skip.
std::uint32_t FixedBytes(std::uint32_t type) {
  switch (type) {
    case kHeader:
      return 88;
    case kSetWindowExtEx:  // the extents, origins and points
    case kSetWindowOrgEx:
    case kSetViewportExtEx:
    case kSetViewportOrgEx:
    case kSetBrushOrgEx:
    case kOffsetClipRgn:
    case kMoveToEx:
    case kLineTo:
    case kCreatePalette:  // the handle and the palette's version and count
    case kResizePalette:
    case kExtSelectClipRgn:
      return 16;
    case kSetMapperFlags:  // the records of a single value
    case kSetMapMode:
    case kSetBkMode:
    case kSetPolyFillMode:
    case kSetRop2:
    case kSetStretchBltMode:
    case kSetTextAlign:
    case kSetTextColor:
    case kSetBkColor:
    case kRestoreDc:
    case kSelectObject:
    case kDeleteObject:
    case kSelectPalette:
    case kSetArcDirection:
    case kSetMiterLimit:
    case kSelectClipPath:
    case kGdiComment:  // the length of its data
    case kSetIcmMode:
    case kSetColorSpace:
    case kDeleteColorSpace:
    case kSetLayout:
      return 12;
    case kEof:
    case kSetPixelV:
    case kSetPaletteEntries:
      return 20;
    case kExcludeClipRect:  // the records of one rectangle
    case kIntersectClipRect:
    case kScaleViewportExtEx:
    case kScaleWindowExtEx:
    case kCreateBrushIndirect:
    case kEllipse:
    case kRectangle:
    case kExtFloodFill:
    case kFillPath:
    case kStrokeAndFillPath:
    case kStrokePath:
      return 24;
    case kPolyBezier:  // the records of one list of points
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kCreatePen:
    case kAngleArc:
    case kPolyDraw:
    case kInvertRgn:
    case kPaintRgn:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
    case kPolyDraw16:
      return 28;
    case kPolyPolyline:  // the records of several lists
    case kPolyPolygon:
    case kSetColorAdjustment:
    case kSetWorldTransform:
    case kRoundRect:
    case kFillRgn:
    case kPolyPolyline16:
    case kPolyPolygon16:
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
      return 32;
    case kModifyWorldTransform:
    case kGradientFill:
      return 36;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo:
    case kFrameRgn:
    case kPolyTextOutA:
    case kPolyTextOutW:
      return 40;
    case kExtCreatePen:
      return 52;
    case kSetDiBitsToDevice:
    case kExtTextOutA:
    case kExtTextOutW:
      return 76;
    case kStretchDiBits:
      return 80;
    case kBitBlt:
      return 100;
    case kExtCreateFontIndirectW:  // with a plain LOGFONTW
      return 104;
    case kStretchBlt:
    case kAlphaBlend:
    case kTransparentBlt:
      return 108;
    case kMaskBlt:
      return 128;
    case kPlgBlt:
      return 140;
    default:
      return 0;
  }
}

// The number of points or characters a record draws: its count field, as far as the record
// holds them (a count past the end is the player's to refuse).
std::int64_t DrawnCount(std::span<const std::uint8_t> r, std::size_t countAt, std::size_t firstAt,
                        std::size_t bytesEach) {
  if (r.size() <= firstAt) return 0;
  const std::int64_t fits = static_cast<std::int64_t>((r.size() - firstAt) / bytesEach);
  return std::min<std::int64_t>(Field(r, countAt), fits);
}

// The bitmaps a record carries: where its offset-and-size fields for the header and the bits
// lie, and where its colour-usage field does (none: the colours are the bitmap's own).
struct BitmapFields {
  std::size_t offsets;  // offBmi, cbBmi, offBits, cbBits
  std::size_t usage = 0;
};

void CheckEmfBitmap(std::span<const std::uint8_t> r, BitmapFields f, MetafileBudget& budget,
                    std::size_t record) {
  const std::uint32_t offBmi = Field(r, f.offsets), cbBmi = Field(r, f.offsets + 4);
  const std::uint32_t offBits = Field(r, f.offsets + 8), cbBits = Field(r, f.offsets + 12);
  if (cbBmi == 0) return;  // a blit of the brush alone
  const auto inside = [&](std::uint32_t at, std::uint32_t size) {
    return at <= r.size() && size <= r.size() - at;
  };
  if (!inside(offBmi, cbBmi) || !inside(offBits, cbBits))
    throw std::runtime_error("record " + std::to_string(record) +
                             " holds a bitmap that lies past the end of the record");
  const bool paletteIndices = f.usage != 0 && Field(r, f.usage) == 1;
  CheckRecordBitmap(r.subspan(offBmi, cbBmi), r.subspan(offBits, cbBits),
                    RecordBitmapKind{paletteIndices, true}, budget, record);
}

// The checks of one record (`r`, with its type and size) before libemf2svg reads it: fields the
// record lacks, bitmaps, and what the drawing asks for.
void CheckEmfRecord(std::uint32_t type, std::span<const std::uint8_t> r, MetafileBudget& budget,
                    std::size_t record) {
  if (r.size() < FixedBytes(type)) RecordCutShort(record);
  switch (type) {
    case kSaveDc:
      budget.Save();
      break;
    case kRestoreDc: {  // counted back from the last state saved
      const auto back = static_cast<std::int32_t>(Field(r, 8));
      if (back < 0) budget.Restore(-std::int64_t{back});
      break;
    }
    case kOffsetClipRgn:  // and the records that combine a shape with the clip region
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kSelectClipPath:
    case kExtSelectClipRgn:
      budget.ClipChange();
      break;
    case kPolyBezier:  // lists of 32-bit points
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyDraw:
      budget.Points(DrawnCount(r, 24, 28, 8));
      break;
    case kPolyBezier16:  // lists of 16-bit points
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
    case kPolyDraw16:
      budget.Points(DrawnCount(r, 24, 28, 4));
      break;
    case kPolyPolyline:  // several lists, the counts first
    case kPolyPolygon:
      budget.Points(DrawnCount(r, 28, 32, 8));
      break;
    case kPolyPolyline16:
    case kPolyPolygon16:
      budget.Points(DrawnCount(r, 28, 32, 4));
      break;
    case kExtTextOutA:  // text: 8-bit or 16-bit characters
      budget.Points(DrawnCount(r, 44, 76, 1));
      break;
    case kExtTextOutW:
      budget.Points(DrawnCount(r, 44, 76, 2));
      break;
    case kBitBlt:  // the source bitmap
    case kStretchBlt:
    case kAlphaBlend:
    case kTransparentBlt:
      CheckEmfBitmap(r, {84, 80}, budget, record);
      break;
    case kMaskBlt:  // the source and the mask
      CheckEmfBitmap(r, {84, 80}, budget, record);
      CheckEmfBitmap(r, {112, 108}, budget, record);
      break;
    case kPlgBlt:
      CheckEmfBitmap(r, {96, 92}, budget, record);
      CheckEmfBitmap(r, {124, 120}, budget, record);
      break;
    case kSetDiBitsToDevice:
    case kStretchDiBits:
      CheckEmfBitmap(r, {48, 64}, budget, record);
      break;
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
      CheckEmfBitmap(r, {16, 12}, budget, record);
      break;
    case kExtCreatePen:  // a pattern for its brush
      CheckEmfBitmap(r, {12}, budget, record);
      break;
    default:
      break;
  }
}

// One record of a checked EMF: its type, size and parameters (32-bit values after the type and
// size); a parameter the record lacks reads as 0.
struct Record {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::span<const std::uint8_t> bytes;

  bool Has(std::size_t params) const { return size >= 8 + 4 * params; }
  std::uint32_t Param(std::size_t k) const {
    bytes::ByteReader r(bytes);
    r.skip(8 + 4 * k);
    return r.u32();
  }
};

// The record at the reader's place, which moves past it; none at the end or on a damaged record.
std::optional<Record> NextRecord(bytes::ByteReader& r) {
  bytes::ByteReader head = r;
  Record record;
  record.type = head.u32();
  record.size = head.u32();
  if (!head.ok() || record.size < 8) return std::nullopt;
  record.bytes = r.bytes(record.size);
  if (!r.ok()) return std::nullopt;
  return record;
}

// EMR_EXTTEXTOUTW of a marker text at the origin; the string and its advances follow the fixed
// fields.
void PutMarker(std::vector<char>& out, const std::string& text) {
  std::u16string chars = std::u16string(1, kEmfMarkerLead);
  for (const char* c = kEmfMarkerTag; *c; ++c) chars.push_back(static_cast<char16_t>(*c));
  for (char c : text) chars.push_back(static_cast<char16_t>(c));
  const auto n = static_cast<std::uint32_t>(chars.size());
  const std::uint32_t stringAt = 76, stringBytes = (2 * n + 3) / 4 * 4;
  const std::uint32_t dxAt = stringAt + stringBytes, size = dxAt + 4 * n;
  std::vector<std::uint8_t> r;
  for (std::uint32_t v : {std::uint32_t{kExtTextOutW}, size, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u,
                          0u, 0u, 0u, 0u, n, stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
    bytes::PutU32(r, v);
  for (char16_t c : chars) bytes::PutU16(r, c);
  r.resize(dxAt, 0);
  r.resize(size, 0);
  out.insert(out.end(), r.begin(), r.end());
}

// Whether the path begun by the EMR_BEGINPATH record that `after` stands just past ends with an
// open figure and is stroked.
bool StrokedOpen(bytes::ByteReader after) {
  bool open = false, ended = false;
  while (const std::optional<Record> record = NextRecord(after)) {
    const std::uint32_t type = record->type;
    if (ended) {
      if (type == kStrokeAndFillPath || type == kStrokePath) return open;
      if (type == kEof || (type >= kBeginPath && type <= kAbortPath)) return false;
      continue;
    }
    switch (type) {
      case kEndPath:
        ended = true;
        break;
      case kEof:
      case kBeginPath:
      case kAbortPath:
        return false;
      case kMoveToEx:  // a new figure, with no line yet
      case kCloseFigure:
      case kPolygon:  // the closed shapes
      case kPolygon16:
      case kPolyPolygon:
      case kPolyPolygon16:
      case kEllipse:
      case kRectangle:
      case kRoundRect:
      case kChord:
      case kPie:
        open = false;
        break;
      case kLineTo:  // the open lines and curves
      case kPolyBezier:
      case kPolyline:
      case kPolyBezierTo:
      case kPolylineTo:
      case kPolyPolyline:
      case kAngleArc:
      case kArc:
      case kArcTo:
      case kPolyDraw:
      case kPolyBezier16:
      case kPolyline16:
      case kPolyBezierTo16:
      case kPolylineTo16:
      case kPolyPolyline16:
      case kPolyDraw16:
        open = true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Rewrites a checked EMF's records one at a time (see PlayableEmf): it follows paths and the
// clip region, and puts the markers among the records.
class EmfRewriter {
 public:
  explicit EmfRewriter(std::size_t length) { out_.reserve(length + length / 4); }

  // Takes one record; `rest` stands just past it.
  void Take(const Record& record, const bytes::ByteReader& rest);

  // The rewritten file, its header's file size and record count following the changes.
  std::vector<char> Finish() {
    const auto set32 = [&](std::size_t at, std::uint32_t v) {
      for (std::size_t k = 0; k < 4; ++k) out_[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    set32(48, static_cast<std::uint32_t>(out_.size()));
    set32(52, records_);
    // libemf2svg reads the header's description and pixel format wherever the header says they
    // are, inside the file or not; the drawing needs neither.
    set32(60, 0);
    set32(64, 0);
    if (headerSize_ >= 100) {
      set32(88, 0);
      set32(92, 0);
    }
    return std::move(out_);
  }

 private:
  // How the clip region stands, as far as the markers need to know: whether a shape of ours
  // makes it, and whether it is followed at all.
  struct Clip {
    bool followed = true;
    bool clipped = false;
  };

  void PutMarker(const std::string& text) {
    ::PutMarker(out_, text);
    ++records_;
  }
  // A marker due inside a path waits for the path's end.
  void Mark(const std::string& text) {
    if (inPath_)
      waiting_.push_back(text);
    else
      PutMarker(text);
  }
  void PathEnds() {
    inPath_ = false;
    if (openMarked_) PutMarker("end");
    openMarked_ = false;
    for (const std::string& text : waiting_) PutMarker(text);
    waiting_.clear();
  }
  // A new clip shape combined with the region by one of the platform's modes.
  void Combine(std::uint32_t mode) {
    const std::string shape = std::to_string(++shapes_);
    Mark("clip:" + shape);
    switch (mode) {
      case kRgnCopy:
        clip_ = Clip{true, true};
        Mark("copy:" + shape);
        break;
      case kRgnAnd:
        clip_.clipped = true;
        Mark("and:" + shape);
        break;
      case kRgnDiff:
        clip_.clipped = true;
        Mark("diff:" + shape);
        break;
      default:  // RGN_OR, RGN_XOR: not followed
        clip_.followed = false;
        Mark("lost");
        break;
    }
  }
  // EMR_RESTOREDC, counted back from the last state saved.
  void Restore(std::int32_t back) {
    const std::int64_t levels = -std::int64_t{back};
    if (back >= 0 || levels > static_cast<std::int64_t>(saved_.size())) return;
    saved_.resize(saved_.size() - static_cast<std::size_t>(levels - 1));
    clip_ = saved_.back();
    saved_.pop_back();
    Mark("restore:" + std::to_string(levels));
  }
  void Copy(const Record& record);
  void FollowClip(const Record& record);

  std::vector<char> out_;
  std::uint32_t headerSize_ = 0;
  std::uint32_t records_ = 0;
  bool inPath_ = false, openMarked_ = false;
  std::vector<std::string> waiting_;
  Clip clip_;
  std::vector<Clip> saved_;
  int shapes_ = 0;
};

// The record into the output: a pen made by EMR_CREATEPEN more than a unit wide as the same pen
// made by EMR_EXTCREATEPEN, every other record as it is.
void EmfRewriter::Copy(const Record& record) {
  ++records_;
  if (record.type == kCreatePen && record.Has(5) &&
      static_cast<std::int32_t>(record.Param(2)) > 1) {
    // ihPen, style, width, (unused), colour -> a geometric pen with a solid brush
    std::vector<std::uint8_t> r;
    for (std::uint32_t v :
         {std::uint32_t{kExtCreatePen}, 52u, record.Param(0), 0u, 0u, 0u, 0u,
          record.Param(1) | 0x10000u, record.Param(2), 0u, record.Param(4), 0u, 0u})
      bytes::PutU32(r, v);
    out_.insert(out_.end(), r.begin(), r.end());
  } else {
    out_.insert(out_.end(), record.bytes.begin(), record.bytes.end());
  }
}

// Paths, saved states and clip records after the record is written.
void EmfRewriter::FollowClip(const Record& record) {
  switch (record.type) {
    case kBeginPath:
      inPath_ = true;
      break;
    case kEndPath:
    case kAbortPath:
      PathEnds();
      break;
    case kSaveDc:
      saved_.push_back(clip_);
      Mark("save");
      break;
    case kRestoreDc:
      if (record.Has(1)) Restore(static_cast<std::int32_t>(record.Param(0)));
      break;
    case kSelectClipPath:
      if (record.Has(1)) Combine(record.Param(0));
      break;
    case kIntersectClipRect:
      Combine(kRgnAnd);
      break;
    case kExcludeClipRect:
      Combine(kRgnDiff);
      break;
    case kExtSelectClipRgn:  // no region data with RGN_COPY clears the clip
      if (record.Has(2)) {
        if (record.Param(0) == 0 && record.Param(1) == kRgnCopy) {
          clip_ = Clip{};
          Mark("clear");
        } else if (record.Param(0) != 0) {
          Combine(record.Param(1));
        }
      }
      break;
    case kOffsetClipRgn:  // moves the region, which is not followed
      if (clip_.clipped) {
        clip_.followed = false;
        Mark("lost");
      }
      break;
    default:
      break;
  }
}

void EmfRewriter::Take(const Record& record, const bytes::ByteReader& rest) {
  if (record.type == kHeader) headerSize_ = record.size;
  if (record.type == kEof && inPath_) PathEnds();  // a path never ended
  if (record.type == kBeginPath && !inPath_ && StrokedOpen(rest)) {
    PutMarker("open");
    openMarked_ = true;
  }
  Copy(record);
  FollowClip(record);
}

}  // namespace

bool LooksLikeEmf(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  const std::uint32_t type = r.u32();
  r.seek(40);
  return r.u32() == kEmfSignature && r.ok() && type == kHeader;
}

EmfHeader ReadEmfHeader(std::span<const std::uint8_t> b) {
  bytes::ByteReader r(b);
  r.skip(8);  // type and size
  EmfHeader h;
  for (std::int32_t& v : h.bounds) v = r.i32();
  for (std::int32_t& v : h.frame) v = r.i32();
  r.seek(72);
  for (std::int32_t& v : h.devicePixels) v = r.i32();
  for (std::int32_t& v : h.deviceMillimetres) v = r.i32();
  return h;
}

std::size_t CheckEmf(std::span<const std::uint8_t> b) {
  if (b.size() < kHeaderBytes || !LooksLikeEmf(b))
    throw std::runtime_error("the metafile header is not valid");
  bytes::ByteReader r(b);
  MetafileBudget budget;
  for (std::size_t record = 1;; ++record) {
    bytes::ByteReader head = r;
    const std::uint32_t type = head.u32(), size = head.u32();
    if (!head.ok()) throw std::runtime_error("the file ends before its last record");
    if (size < 8 || size % 4 != 0) throw std::runtime_error("a record has an impossible size");
    const std::span<const std::uint8_t> body = r.bytes(size);
    if (!r.ok()) throw std::runtime_error("a record runs past the end of the file");
    budget.Record();
    CheckEmfRecord(type, body, budget, record);
    if (type == kEof) return r.offset();
  }
}

std::vector<char> PlayableEmf(std::span<const std::uint8_t> b, std::size_t length) {
  EmfRewriter rewriter(length);
  bytes::ByteReader records(b.first(length));
  while (const std::optional<Record> record = NextRecord(records)) {
    rewriter.Take(*record, records);
    if (record->type == kEof) break;
  }
  return rewriter.Finish();
}
