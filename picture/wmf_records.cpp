#include "picture/wmf_records.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "platform/bytes.h"

namespace {

// The standard header that follows any placeable one: type, header words (9), version, file
// size in words, object count, largest record in words, and an unused word.
constexpr std::size_t kStandardHeader = 18;
constexpr std::uint16_t kHeaderWords = 9;
// A record: its size in 16-bit words (32 bits), its function (16 bits), then its parameters.
constexpr std::size_t kRecordHead = 6;

// The record functions the rewriting follows.
enum Function : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kCreatePalette = 0x00F7,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kRestoreDc = 0x0127,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kCreatePatternBrush = 0x01F9,
  kFillRegion = 0x0228,
  kSelectPalette = 0x0234,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kFrameRegion = 0x0429,
  kCreateRegion = 0x06FF,
};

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
  for (;;) {
    bytes::ByteReader head = r;
    const std::uint64_t words = head.u32();
    const std::uint16_t function = head.u16();
    if (!head.ok()) throw std::runtime_error("the file ends before its last record");
    if (words < 3) throw std::runtime_error("a record has an impossible size");
    if (words * 2 > r.remaining())
      throw std::runtime_error("a record runs past the end of the file");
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
