#include "picture/emf_records.h"

#include <stdexcept>
#include <string>

#include "picture/metafile_limits.h"
#include "platform/bytes.h"

namespace {

using bytes::U32;

// The bytes of fixed fields (with the type and size) of the records that carry fields; 0 for
// records of no fields or of a type we do not know, which the players skip.
std::uint32_t FixedBytes(std::uint32_t type) {
  switch (type) {
    case 1:  // EMR_HEADER
      return 88;
    case 9:  // EMR_SETWINDOWEXTEX and the other extents, origins and points
    case 10:
    case 11:
    case 12:
    case 13:
    case 26:
    case 27:
    case 54:
    case 49:  // EMR_CREATEPALETTE: the handle and the palette's version and count
    case 51:  // EMR_RESIZEPALETTE
    case 75:  // EMR_EXTSELECTCLIPRGN
      return 16;
    case 16:  // EMR_SETMAPPERFLAGS and the other single-value records
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 24:
    case 25:
    case 34:
    case 37:
    case 40:
    case 48:
    case 57:
    case 58:
    case 67:
    case 70:  // EMR_GDICOMMENT: the length of its data
    case 98:
    case 100:
    case 101:
    case 115:
      return 12;
    case 14:  // EMR_EOF
    case 15:  // EMR_SETPIXELV
    case 50:  // EMR_SETPALETTEENTRIES
      return 20;
    case 29:  // EMR_EXCLUDECLIPRECT and the other records of one rectangle
    case 30:
    case 31:
    case 32:
    case 39:
    case 42:
    case 43:
    case 53:
    case 62:
    case 63:
    case 64:
      return 24;
    case 2:  // EMR_POLYBEZIER and the other records of one list of points
    case 3:
    case 4:
    case 5:
    case 6:
    case 38:
    case 41:
    case 56:
    case 73:
    case 74:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
    case 92:
      return 28;
    case 7:  // EMR_POLYPOLYLINE and the other records of several lists
    case 8:
    case 23:
    case 35:
    case 44:
    case 71:
    case 90:
    case 91:
    case 93:
    case 94:
      return 32;
    case 36:   // EMR_MODIFYWORLDTRANSFORM
    case 118:  // EMR_GRADIENTFILL
      return 36;
    case 45:  // EMR_ARC, CHORD, PIE, ARCTO; EMR_FRAMERGN; EMR_POLYTEXTOUTA and W
    case 46:
    case 47:
    case 55:
    case 72:
    case 96:
    case 97:
      return 40;
    case 95:  // EMR_EXTCREATEPEN
      return 52;
    case 80:  // EMR_SETDIBITSTODEVICE
    case 83:  // EMR_EXTTEXTOUTA and W
    case 84:
      return 76;
    case 81:  // EMR_STRETCHDIBITS
      return 80;
    case 76:  // EMR_BITBLT
      return 100;
    case 82:  // EMR_EXTCREATEFONTINDIRECTW with a plain LOGFONTW
      return 104;
    case 77:  // EMR_STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
    case 114:
    case 116:
      return 108;
    case 78:  // EMR_MASKBLT
      return 128;
    case 79:  // EMR_PLGBLT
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
  return std::min<std::int64_t>(U32(r, countAt), fits);
}

// The bitmaps a record carries: where its offset-and-size fields for the header and the bits
// lie, and where its colour-usage field does (none: the colours are the bitmap's own).
struct BitmapFields {
  std::size_t offsets;  // offBmi, cbBmi, offBits, cbBits
  std::size_t usage = 0;
};

void CheckEmfBitmap(std::span<const std::uint8_t> r, BitmapFields f, MetafileBudget& budget,
                    std::size_t record) {
  const std::uint32_t offBmi = U32(r, f.offsets), cbBmi = U32(r, f.offsets + 4);
  const std::uint32_t offBits = U32(r, f.offsets + 8), cbBits = U32(r, f.offsets + 12);
  if (cbBmi == 0) return;  // a blit of the brush alone
  const auto inside = [&](std::uint32_t at, std::uint32_t size) {
    return at <= r.size() && size <= r.size() - at;
  };
  if (!inside(offBmi, cbBmi) || !inside(offBits, cbBits))
    throw std::runtime_error("record " + std::to_string(record) +
                             " holds a bitmap that lies past the end of the record");
  const bool paletteIndices = f.usage != 0 && U32(r, f.usage) == 1;
  CheckRecordBitmap(r.subspan(offBmi, cbBmi), r.subspan(offBits, cbBits),
                    RecordBitmapKind{paletteIndices, true}, budget, record);
}

// The checks of one record (`r`, with its type and size) before libemf2svg reads it: fields the
// record lacks, bitmaps, and what the drawing asks for.
void CheckEmfRecord(std::uint32_t type, std::span<const std::uint8_t> r, MetafileBudget& budget,
                    std::size_t record) {
  if (r.size() < FixedBytes(type)) RecordCutShort(record);
  switch (type) {
    case 33:  // EMR_SAVEDC
      budget.Save();
      break;
    case 34: {  // EMR_RESTOREDC, counted back from the last state saved
      const auto back = static_cast<std::int32_t>(U32(r, 8));
      if (back < 0) budget.Restore(-std::int64_t{back});
      break;
    }
    case 26:  // EMR_OFFSETCLIPRGN and the records that combine a shape with the clip region
    case 29:
    case 30:
    case 67:
    case 75:
      budget.ClipChange();
      break;
    case 2:  // lists of 32-bit points
    case 3:
    case 4:
    case 5:
    case 6:
    case 56:
      budget.Points(DrawnCount(r, 24, 28, 8));
      break;
    case 85:  // lists of 16-bit points
    case 86:
    case 87:
    case 88:
    case 89:
    case 92:
      budget.Points(DrawnCount(r, 24, 28, 4));
      break;
    case 7:  // several lists, the counts first
    case 8:
      budget.Points(DrawnCount(r, 28, 32, 8));
      break;
    case 90:
    case 91:
      budget.Points(DrawnCount(r, 28, 32, 4));
      break;
    case 83:  // text: 8-bit or 16-bit characters
      budget.Points(DrawnCount(r, 44, 76, 1));
      break;
    case 84:
      budget.Points(DrawnCount(r, 44, 76, 2));
      break;
    case 76:  // EMR_BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT: the source bitmap
    case 77:
    case 114:
    case 116:
      CheckEmfBitmap(r, {84, 80}, budget, record);
      break;
    case 78:  // EMR_MASKBLT: the source and the mask
      CheckEmfBitmap(r, {84, 80}, budget, record);
      CheckEmfBitmap(r, {112, 108}, budget, record);
      break;
    case 79:  // EMR_PLGBLT
      CheckEmfBitmap(r, {96, 92}, budget, record);
      CheckEmfBitmap(r, {124, 120}, budget, record);
      break;
    case 80:  // EMR_SETDIBITSTODEVICE, STRETCHDIBITS
    case 81:
      CheckEmfBitmap(r, {48, 64}, budget, record);
      break;
    case 93:  // EMR_CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
    case 94:
      CheckEmfBitmap(r, {16, 12}, budget, record);
      break;
    case 95:  // EMR_EXTCREATEPEN: a pattern for its brush
      CheckEmfBitmap(r, {12}, budget, record);
      break;
    default:
      break;
  }
}

void PutMarker(std::vector<char>& out, const std::string& text) {
  // EMR_EXTTEXTOUTW at the origin; the string and its advances follow the fixed fields.
  std::u16string chars = std::u16string(1, kEmfMarkerLead);
  for (const char* c = kEmfMarkerTag; *c; ++c) chars.push_back(static_cast<char16_t>(*c));
  for (char c : text) chars.push_back(static_cast<char16_t>(c));
  const auto n = static_cast<std::uint32_t>(chars.size());
  const std::uint32_t stringAt = 76, stringBytes = (2 * n + 3) / 4 * 4;
  const std::uint32_t dxAt = stringAt + stringBytes, size = dxAt + 4 * n;
  std::vector<std::uint8_t> r;
  for (std::uint32_t v : {84u, size, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 0u, 0u, 0u, 0u, n,
                          stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
    bytes::PutU32(r, v);
  for (char16_t c : chars) bytes::PutU16(r, c);
  r.resize(dxAt, 0);
  r.resize(size, 0);
  out.insert(out.end(), r.begin(), r.end());
}

// Whether the path begun by the EMR_BEGINPATH at `pos` ends with an open figure and is stroked.
bool StrokedOpen(std::span<const std::uint8_t> b, std::size_t pos, std::size_t length) {
  bool open = false, ended = false;
  for (pos += U32(b, pos + 4); pos < length; pos += U32(b, pos + 4)) {
    const std::uint32_t type = U32(b, pos);
    if (ended) {
      if (type == 63 || type == 64) return open;  // EMR_STROKEANDFILLPATH, STROKEPATH
      if (type == 14 || (type >= 59 && type <= 68)) return false;  // anything else on paths
      continue;
    }
    switch (type) {
      case 60:  // EMR_ENDPATH
        ended = true;
        break;
      case 14:  // EMR_EOF, EMR_BEGINPATH, EMR_ABORTPATH
      case 59:
      case 68:
        return false;
      case 27:  // EMR_MOVETOEX: a new figure, with no line yet
      case 61:  // EMR_CLOSEFIGURE
      case 3:   // EMR_POLYGON and the other closed shapes
      case 86:
      case 8:
      case 91:
      case 42:
      case 43:
      case 44:
      case 46:
      case 47:
        open = false;
        break;
      case 54:  // EMR_LINETO and the other open lines and curves
      case 2:
      case 4:
      case 5:
      case 6:
      case 7:
      case 41:
      case 45:
      case 55:
      case 56:
      case 85:
      case 87:
      case 88:
      case 89:
      case 90:
      case 92:
        open = true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

bool LooksLikeEmf(std::span<const std::uint8_t> b) {
  return b.size() >= 44 && U32(b, 0) == 1 && U32(b, 40) == 0x464D4520;
}

std::size_t CheckEmf(std::span<const std::uint8_t> b) {
  if (b.size() < 88 || U32(b, 0) != 1 || U32(b, 40) != 0x464D4520)
    throw std::runtime_error("the metafile header is not valid");
  std::size_t pos = 0;
  MetafileBudget budget;
  for (std::size_t record = 1;; ++record) {
    if (b.size() - pos < 8) throw std::runtime_error("the file ends before its last record");
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    if (size < 8 || size % 4 != 0) throw std::runtime_error("a record has an impossible size");
    if (size > b.size() - pos) throw std::runtime_error("a record runs past the end of the file");
    budget.Record();
    CheckEmfRecord(type, b.subspan(pos, size), budget, record);
    pos += size;
    if (type == 14 /* EMR_EOF */) return pos;
  }
}

std::vector<char> PlayableEmf(std::span<const std::uint8_t> b, std::size_t length) {
  std::vector<char> out;
  out.reserve(length + length / 4);
  std::uint32_t records = 0;
  bool inPath = false, openMarked = false;
  std::vector<std::string> waiting;
  const auto putMarker = [&](const std::string& text) {
    PutMarker(out, text);
    ++records;
  };
  const auto mark = [&](const std::string& text) {
    if (inPath)
      waiting.push_back(text);
    else
      putMarker(text);
  };
  const auto pathEnds = [&] {
    inPath = false;
    if (openMarked) putMarker("end");
    openMarked = false;
    for (const std::string& text : waiting) putMarker(text);
    waiting.clear();
  };

  // How the clip region stands, as far as the markers need to know: whether a shape of ours
  // makes it, and whether it is followed at all.
  struct Clip {
    bool followed = true;
    bool clipped = false;
  };
  Clip clip;
  std::vector<Clip> saved;
  int shapes = 0;
  // A new clip shape combined with the region by one of the platform's modes.
  const auto combine = [&](std::uint32_t mode) {
    const std::string shape = std::to_string(++shapes);
    mark("clip:" + shape);
    switch (mode) {
      case 5:  // RGN_COPY
        clip = Clip{true, true};
        mark("copy:" + shape);
        break;
      case 1:  // RGN_AND
        clip.clipped = true;
        mark("and:" + shape);
        break;
      case 4:  // RGN_DIFF
        clip.clipped = true;
        mark("diff:" + shape);
        break;
      default:  // RGN_OR, RGN_XOR: not followed
        clip.followed = false;
        mark("lost");
        break;
    }
  };

  for (std::size_t pos = 0; pos < length;) {
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    const auto param = [&](std::size_t k) { return U32(b, pos + 8 + 4 * k); };
    const auto has = [&](std::size_t params) { return size >= 8 + 4 * params; };
    if (type == 14 && inPath) pathEnds();                        // a path never ended
    if (type == 59 && !inPath && StrokedOpen(b, pos, length)) {  // EMR_BEGINPATH
      putMarker("open");
      openMarked = true;
    }
    ++records;
    if (type == 38 && has(5) && static_cast<std::int32_t>(param(2)) > 1) {  // EMR_CREATEPEN
      // ihPen, style, width, (unused), colour -> the same as a geometric pen with a solid brush
      std::vector<std::uint8_t> r;
      for (std::uint32_t v : {95u, 52u, param(0), 0u, 0u, 0u, 0u, param(1) | 0x10000u, param(2), 0u,
                              param(4), 0u, 0u})
        bytes::PutU32(r, v);
      out.insert(out.end(), r.begin(), r.end());
    } else {
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(pos),
                 b.begin() + static_cast<std::ptrdiff_t>(pos + size));
    }
    switch (type) {
      case 59:  // EMR_BEGINPATH
        inPath = true;
        break;
      case 60:  // EMR_ENDPATH, ABORTPATH
      case 68:
        pathEnds();
        break;
      case 33:  // EMR_SAVEDC
        saved.push_back(clip);
        mark("save");
        break;
      case 34:  // EMR_RESTOREDC, counted back from the last state saved
        if (has(1)) {
          const auto back = static_cast<std::int32_t>(param(0));
          if (back < 0 &&
              -static_cast<std::int64_t>(back) <= static_cast<std::int64_t>(saved.size())) {
            saved.resize(saved.size() - static_cast<std::size_t>(-std::int64_t{back} - 1));
            clip = saved.back();
            saved.pop_back();
            mark("restore:" + std::to_string(-std::int64_t{back}));
          }
        }
        break;
      case 67:  // EMR_SELECTCLIPPATH
        if (has(1)) combine(param(0));
        break;
      case 30:  // EMR_INTERSECTCLIPRECT
        combine(1);
        break;
      case 29:  // EMR_EXCLUDECLIPRECT
        combine(4);
        break;
      case 75:  // EMR_EXTSELECTCLIPRGN: no region data with RGN_COPY clears the clip
        if (has(2)) {
          if (param(0) == 0 && param(1) == 5) {
            clip = Clip{};
            mark("clear");
          } else if (param(0) != 0) {
            combine(param(1));
          }
        }
        break;
      case 26:  // EMR_OFFSETCLIPRGN: moves the region, which is not followed
        if (clip.clipped) {
          clip.followed = false;
          mark("lost");
        }
        break;
      default:
        break;
    }
    pos += size;
    if (type == 14) break;  // EMR_EOF
  }
  // The header's file size and record count follow the changes.
  const auto set32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  set32(48, static_cast<std::uint32_t>(out.size()));
  set32(52, records);
  // libemf2svg reads the header's description and pixel format wherever the header says they
  // are, inside the file or not; the drawing needs neither.
  set32(60, 0);
  set32(64, 0);
  if (U32(b, 4) >= 100) {
    set32(88, 0);
    set32(92, 0);
  }
  return out;
}
