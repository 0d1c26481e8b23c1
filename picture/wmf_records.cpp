#include "picture/wmf_records.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "picture/metafile_limits.h"
#include "platform/bytes.h"

namespace {

using bytes::I16;
using bytes::U16;
using bytes::U32;

void SetU16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// libwmf reads each record into a buffer of the size the header gives for the largest record,
// allocated up front: the header is made to say the size of the largest there is.
void SetLargestRecord(std::vector<unsigned char>& wmf, std::size_t header) {
  std::uint32_t largest = 3;
  for (std::size_t at = header + 18; at + 6 <= wmf.size();) {
    const std::uint32_t words = U32(wmf, at);
    if (words < 3) break;  // the records were checked; this cannot be
    largest = std::max(largest, words);
    at += 2 * std::size_t{words};
  }
  bytes::SetU32(wmf, header + 12, largest);
}

// The record functions of the format; any other is dropped before playback.
enum WmfFunction : std::uint16_t {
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
      widthBytes < (width * bitsPixel + 7) / 8)
    throw std::runtime_error("record " + std::to_string(record) +
                             " holds a bitmap whose header is not valid");
  budget.Bitmap(width, height);
  if (!r.seek(pixelsAt) || !r.has(static_cast<std::size_t>(widthBytes * height)))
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
      std::int64_t points = 0;
      for (std::int64_t i = 0; i < polygons; ++i) points += r.u16();
      need(1 + polygons + 2 * points);
      budget.Points(points);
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
      packedBitmap(22, U16(params, 4) == 1);
      break;
    case kSetDibToDev:
      packedBitmap(18, U16(params, 0) == 1);
      break;
    case kDibCreatePatternBrush:  // a pattern's colours are its own whatever the usage says
      packedBitmap(4, U16(params, 0) != 3 && U16(params, 2) == 1);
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

}  // namespace

bool LooksLikeWmf(std::span<const std::uint8_t> b) {
  if (b.size() >= 4 && U32(b, 0) == kWmfPlaceableKey) return true;
  return b.size() >= 18 && (U16(b, 0) == 1 || U16(b, 0) == 2) && U16(b, 2) == 9 &&
         (U16(b, 4) == 0x0100 || U16(b, 4) == 0x0300);
}

std::size_t CheckWmf(std::span<const std::uint8_t> b) {
  std::size_t pos = 0;
  if (b.size() >= 4 && U32(b, 0) == kWmfPlaceableKey) {
    if (b.size() < kWmfPlaceableSize) throw std::runtime_error("the placeable header is cut short");
    const int l = I16(b, 6), t = I16(b, 8), r = I16(b, 10), bo = I16(b, 12);
    if (U16(b, 14) == 0) throw std::runtime_error("the header gives 0 units to the inch");
    if (r == l || bo == t) throw std::runtime_error("the picture frame is empty");
    pos = kWmfPlaceableSize;
  }
  if (b.size() < pos + 18) throw std::runtime_error("the metafile header is cut short");
  const std::uint16_t type = U16(b, pos), headerWords = U16(b, pos + 2);
  if ((type != 1 && type != 2) || headerWords != 9)
    throw std::runtime_error("the metafile header is not valid");
  pos += 18;
  MetafileBudget budget;
  for (std::size_t record = 1;; ++record) {
    if (b.size() - pos < 6) throw std::runtime_error("the file ends before its last record");
    const std::uint64_t words = U32(b, pos);
    const std::uint16_t function = U16(b, pos + 4);
    if (words < 3) throw std::runtime_error("a record has an impossible size");
    if (words * 2 > b.size() - pos)
      throw std::runtime_error("a record runs past the end of the file");
    budget.Record();
    CheckWmfRecord(function, b.subspan(pos + 6, static_cast<std::size_t>(words * 2 - 6)), budget,
                   record);
    pos += static_cast<std::size_t>(words * 2);
    if (function == kEof) return pos;
  }
}

std::vector<unsigned char> PlayableWmf(std::span<const std::uint8_t> b, std::size_t length) {
  const std::vector<unsigned char> in(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
  const std::size_t header = U32(b, 0) == kWmfPlaceableKey ? kWmfPlaceableSize : 0;

  enum class Kind { Pen, Brush, Font, Palette, Region };
  struct Slot {
    bool used = false;
    bool held = false;  // selected when a state was saved, or deleted while selected
    Kind kind = Kind::Pen;
  };
  struct State {
    int pen = -1, brush = -1, font = -1, palette = -1;  // our slots
  };
  std::vector<int> writerSlots;  // the writer's slot -> ours, -1 when free
  std::vector<Slot> ours;
  State state;
  std::vector<State> saved;

  std::vector<unsigned char> out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(header + 18));
  out.reserve(in.size() + 64);
  const auto put = [&](std::uint16_t function, std::initializer_list<std::uint16_t> params) {
    bytes::PutU32(out, static_cast<std::uint32_t>(3 + params.size()));
    bytes::PutU16(out, function);
    for (std::uint16_t v : params) bytes::PutU16(out, v);
  };
  const auto firstFree = [](auto& table, auto isFree, auto fresh) {
    std::size_t i = 0;
    while (i < table.size() && !isFree(table[i])) ++i;
    if (i == table.size()) table.push_back(fresh);
    return i;
  };
  const auto create = [&](Kind kind) {
    const std::size_t o = firstFree(
        ours, [](const Slot& x) { return !x.used; }, Slot{});
    ours[o] = Slot{true, false, kind};
    return static_cast<int>(o);
  };
  // The platform's defaults, a black pen and a white brush, made and held before anything else.
  put(0x02FA, {0, 0, 0, 0, 0});
  put(0x02FC, {0, 0xFFFF, 0x00FF, 0});
  state.pen = create(Kind::Pen);
  state.brush = create(Kind::Brush);
  ours[0].held = ours[1].held = true;

  const auto mapped = [&](std::uint16_t w) { return w < writerSlots.size() ? writerSlots[w] : -1; };
  std::size_t pos = header + 18;
  while (pos < length) {
    const auto words = static_cast<std::size_t>(U32(in, pos));
    const std::uint16_t function = U16(in, pos + 4);
    const std::size_t at = out.size(), params = at + 6, count = words - 3;
    if (FixedWords(function) < 0) {  // no player knows what it holds
      pos += 2 * words;
      continue;
    }
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
               in.begin() + static_cast<std::ptrdiff_t>(pos + 2 * words));
    pos += 2 * words;
    const auto renumber = [&](std::size_t field) {
      const int o = mapped(U16(out, field));
      if (o >= 0) SetU16(out, field, static_cast<std::uint16_t>(o));
      return o;
    };
    std::optional<Kind> created;
    switch (function) {
      case 0x02FA:  // CREATEPENINDIRECT
        created = Kind::Pen;
        break;
      case 0x02FC:  // CREATEBRUSHINDIRECT
      case 0x01F9:  // CREATEPATTERNBRUSH
      case 0x0142:  // DIBCREATEPATTERNBRUSH
        created = Kind::Brush;
        break;
      case 0x02FB:  // CREATEFONTINDIRECT
        created = Kind::Font;
        break;
      case 0x00F7:  // CREATEPALETTE
        created = Kind::Palette;
        break;
      case 0x06FF:  // CREATEREGION
        created = Kind::Region;
        break;
      case 0x012D:  // SELECTOBJECT
        if (count >= 1) {
          const int o = renumber(params);
          if (o >= 0) {
            const Kind kind = ours[static_cast<std::size_t>(o)].kind;
            if (kind == Kind::Pen) state.pen = o;
            if (kind == Kind::Brush) state.brush = o;
            if (kind == Kind::Font) state.font = o;
          }
        }
        break;
      case 0x0234:  // SELECTPALETTE
        if (count >= 1) {
          const int o = renumber(params);
          if (o >= 0) state.palette = o;
        }
        break;
      case 0x001E:  // SAVEDC
        for (int o : {state.pen, state.brush, state.font, state.palette})
          if (o >= 0) ours[static_cast<std::size_t>(o)].held = true;
        saved.push_back(state);
        break;
      case 0x0127: {  // RESTOREDC: relative when negative, else the n-th saved state
        const auto n = count >= 1 ? static_cast<std::int16_t>(U16(out, params)) : -1;
        const std::int64_t levels =
            n < 0 ? -std::int64_t{n} : static_cast<std::int64_t>(saved.size()) - n + 1;
        out.resize(at);
        if (n == 0 || levels < 1 || levels > static_cast<std::int64_t>(saved.size())) break;
        for (std::int64_t k = 0; k < levels; ++k) {
          state = saved.back();
          saved.pop_back();
          put(0x0127, {0xFFFF});
        }
        break;
      }
      case 0x01F0:  // DELETEOBJECT
        if (count >= 1) {
          const std::uint16_t w = U16(out, params);
          const int o = mapped(w);
          if (o < 0) break;
          writerSlots[w] = -1;
          Slot& slot = ours[static_cast<std::size_t>(o)];
          if (slot.held || o == state.pen || o == state.brush || o == state.font ||
              o == state.palette) {
            // Still in use: it stays in its slot, which nothing else will take.
            slot.held = true;
            out.resize(at);
          } else {
            slot.used = false;
            SetU16(out, params, static_cast<std::uint16_t>(o));
          }
        }
        break;
      case 0x012C:  // SELECTCLIPREGION
      case 0x012B:  // PAINTREGION
      case 0x012A:  // INVERTREGION
        if (count >= 1) renumber(params);
        break;
      case 0x0228:  // FILLREGION: a region and a brush
      case 0x0429:  // FRAMEREGION: a region, a brush and a size
        if (count >= 2) {
          renumber(params);
          renumber(params + 2);
        }
        break;
      default:
        break;
    }
    if (created) {
      // Both tables give a new object the first free slot.
      const std::size_t w = firstFree(
          writerSlots, [](int x) { return x < 0; }, -1);
      writerSlots[w] = create(*created);
      const int previous = *created == Kind::Pen     ? state.pen
                           : *created == Kind::Brush ? state.brush
                           : *created == Kind::Font  ? state.font
                                                     : -1;
      if (previous >= 0) put(0x012D, {static_cast<std::uint16_t>(previous)});
    }
    if (function == 0) break;
  }
  if (ours.size() > 0xFFFF) {
    std::vector<unsigned char> same(in.begin(), in.end());
    SetLargestRecord(same, header);
    return same;
  }
  // The header's file size (in words) and table size follow the rewriting.
  bytes::SetU32(out, header + 6, static_cast<std::uint32_t>((out.size() - header) / 2));
  if (ours.size() > U16(out, header + 10))
    SetU16(out, header + 10, static_cast<std::uint16_t>(ours.size()));
  SetLargestRecord(out, header);
  return out;
}
