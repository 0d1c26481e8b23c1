#include "picture/wmf_records.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "platform/bytes.h"

namespace {

using bytes::I16;
using bytes::U16;
using bytes::U32;

void SetU16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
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
  for (;;) {
    if (b.size() - pos < 6) throw std::runtime_error("the file ends before its last record");
    const std::uint64_t words = U32(b, pos);
    const std::uint16_t function = U16(b, pos + 4);
    if (words < 3) throw std::runtime_error("a record has an impossible size");
    if (words * 2 > b.size() - pos)
      throw std::runtime_error("a record runs past the end of the file");
    pos += static_cast<std::size_t>(words * 2);
    if (function == 0) return pos;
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
  if (ours.size() > 0xFFFF) return std::vector<unsigned char>(in.begin(), in.end());
  // The header's file size (in words) and table size follow the rewriting.
  bytes::SetU32(out, header + 6, static_cast<std::uint32_t>((out.size() - header) / 2));
  if (ours.size() > U16(out, header + 10))
    SetU16(out, header + 10, static_cast<std::uint16_t>(ours.size()));
  if (U32(out, header + 12) < 8) bytes::SetU32(out, header + 12, 8);  // the largest record added
  return out;
}
