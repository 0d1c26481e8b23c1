#include "picture/emf_records.h"

#include <stdexcept>
#include <string>

#include "platform/bytes.h"

namespace {

using bytes::U32;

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
  for (;;) {
    if (b.size() - pos < 8) throw std::runtime_error("the file ends before its last record");
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    if (size < 8 || size % 4 != 0) throw std::runtime_error("a record has an impossible size");
    if (size > b.size() - pos) throw std::runtime_error("a record runs past the end of the file");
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

  struct Clip {
    bool followed = true;
    std::vector<int> shapes;  // shape numbers, negative for "outside"
  };
  Clip clip;
  std::vector<Clip> saved;
  int shapes = 0;
  const auto markState = [&] {
    std::string text = "state:";
    if (!clip.followed) {
      text += "?";
    } else {
      for (std::size_t i = 0; i < clip.shapes.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(clip.shapes[i]);
      }
    }
    mark(text);
  };
  // A new clip shape combined with the region by one of the platform's modes.
  const auto combine = [&](std::uint32_t mode) {
    const int shape = ++shapes;
    mark("clip:" + std::to_string(shape));
    switch (mode) {
      case 5:  // RGN_COPY
        clip = Clip{true, {shape}};
        break;
      case 1:  // RGN_AND
        clip.shapes.push_back(shape);
        break;
      case 4:  // RGN_DIFF
        clip.shapes.push_back(-shape);
        break;
      default:  // RGN_OR, RGN_XOR: not followed
        clip.followed = false;
        break;
    }
    markState();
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
        break;
      case 34:  // EMR_RESTOREDC, counted back from the last state saved
        if (has(1)) {
          const auto back = static_cast<std::int32_t>(param(0));
          if (back < 0 &&
              -static_cast<std::int64_t>(back) <= static_cast<std::int64_t>(saved.size())) {
            for (std::int32_t k = back; k < 0; ++k) {
              clip = saved.back();
              saved.pop_back();
            }
            markState();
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
            markState();
          } else if (param(0) != 0) {
            combine(param(1));
          }
        }
        break;
      case 26:  // EMR_OFFSETCLIPRGN: moves the region, which is not followed
        if (!clip.shapes.empty()) {
          clip.followed = false;
          markState();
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
  return out;
}
