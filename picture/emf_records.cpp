#include "picture/emf_records.h"

#include <emf2svg.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/bytes.h"

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kHeaderBytes = 88;             // the header record's fields we read

// The record types the rewriting follows.
enum RecordType : std::uint32_t {
  kHeader = 1,
  kEof = 14,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kSaveDc = 33,
  kRestoreDc = 34,
  kCreatePen = 38,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kExtSelectClipRgn = 75,
  kExtTextOutW = 84,
  kExtCreatePen = 95,
};

// The region modes of the clip records.
enum RegionMode : std::uint32_t { kRgnAnd = 1, kRgnDiff = 4, kRgnCopy = 5 };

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
      case 3:  // EMR_POLYGON and the other closed shapes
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
    return std::move(out_);
  }

 private:
  struct Clip {
    bool followed = true;
    std::vector<int> shapes;  // shape numbers, negative for "outside"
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
  void MarkState() {
    std::string text = "state:";
    if (!clip_.followed) {
      text += "?";
    } else {
      for (std::size_t i = 0; i < clip_.shapes.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(clip_.shapes[i]);
      }
    }
    Mark(text);
  }
  // A new clip shape combined with the region by one of the platform's modes.
  void Combine(std::uint32_t mode) {
    const int shape = ++shapes_;
    Mark("clip:" + std::to_string(shape));
    switch (mode) {
      case kRgnCopy:
        clip_ = Clip{true, {shape}};
        break;
      case kRgnAnd:
        clip_.shapes.push_back(shape);
        break;
      case kRgnDiff:
        clip_.shapes.push_back(-shape);
        break;
      default:  // RGN_OR, RGN_XOR: not followed
        clip_.followed = false;
        break;
    }
    MarkState();
  }
  // EMR_RESTOREDC, counted back from the last state saved.
  void Restore(std::int32_t back) {
    if (back >= 0 || -static_cast<std::int64_t>(back) > static_cast<std::int64_t>(saved_.size()))
      return;
    for (std::int32_t k = back; k < 0; ++k) {
      clip_ = saved_.back();
      saved_.pop_back();
    }
    MarkState();
  }
  void Copy(const Record& record);
  void FollowClip(const Record& record);

  std::vector<char> out_;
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
          MarkState();
        } else if (record.Param(0) != 0) {
          Combine(record.Param(1));
        }
      }
      break;
    case kOffsetClipRgn:  // moves the region, which is not followed
      if (!clip_.shapes.empty()) {
        clip_.followed = false;
        MarkState();
      }
      break;
    default:
      break;
  }
}

void EmfRewriter::Take(const Record& record, const bytes::ByteReader& rest) {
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
  for (;;) {
    bytes::ByteReader head = r;
    const std::uint32_t type = head.u32(), size = head.u32();
    if (!head.ok()) throw std::runtime_error("the file ends before its last record");
    if (size < 8 || size % 4 != 0) throw std::runtime_error("a record has an impossible size");
    if (!r.skip(size)) throw std::runtime_error("a record runs past the end of the file");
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

std::string EmfToSvg(std::vector<char>& playable) {
  generatorOptions options{};
  char nameSpace[] = "";
  options.nameSpace = nameSpace;
  options.svgDelimiter = true;
  options.emfplus = false;
  char* out = nullptr;
  std::size_t outLength = 0;
  const int ok = emf2svg(playable.data(), playable.size(), &out, &outLength, &options);
  std::string svg = ok && out ? std::string(out, outLength) : std::string();
  std::free(out);
  return svg;
}
