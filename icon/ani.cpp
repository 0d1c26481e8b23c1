// Animated cursors, read through the bounded byte reader and written chunk by chunk.
#include "icon/ani.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "icon/icon_detail.h"
#include "platform/bytes.h"

namespace {

// Every refusal in this file throws IconFormatError, which ReadAni's frame loop and CheckAniFile
// catch to turn into one line of text.
[[noreturn]] void Refuse(const std::string& why) { throw IconFormatError(why); }

using FourCC = std::array<char, 4>;

// An id the reader cannot supply stays four zero bytes, which matches no name; callers learn of
// the shortfall from the reader's ok() state.
FourCC ReadFourCC(bytes::ByteReader& r) {
  FourCC id{};
  const auto b = r.bytes(4);
  if (!b.empty()) std::memcpy(id.data(), b.data(), 4);
  return id;
}

// Only the first four characters of the literal are compared, so an id such as "seq " must be
// written with its trailing space.
bool Is(const FourCC& id, const char (&name)[5]) { return std::memcmp(id.data(), name, 4) == 0; }

// Bytes outside printable ASCII show as '?', so an id of 'a', 'b', 0x01, 'c' reads 'ab?c' in
// messages.
std::string Name(const FourCC& id) {
  std::string name;
  for (const char c : id) name += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "'" + name + "'";
}

// Chunks stores offset as the start of the 8-byte header, so the body begins at offset + 8.
struct Chunk {
  FourCC id;
  bytes::ByteReader body;
  std::size_t offset;  // of the chunk's header in the file
};

// The chunks of a RIFF body or list, each with its body; a chunk that overruns what holds it is
// refused. An odd-sized chunk is followed by a pad byte, which the last chunk may lack.
std::vector<Chunk> Chunks(bytes::ByteReader r, std::size_t base, const std::string& within) {
  // base is added to the reader's own position so that every message names an offset in the whole
  // file, not in the list.
  std::vector<Chunk> chunks;
  while (r.remaining() > 0) {
    const std::size_t at = base + r.offset();
    if (r.remaining() < 8)
      Refuse(std::to_string(r.remaining()) + " stray bytes at offset " + std::to_string(at) +
             " of " + within + " are too few for a chunk");
    const FourCC id = ReadFourCC(r);
    const std::uint32_t size = r.u32();
    // The size is checked against what is left after the 8-byte header, so a body can never reach
    // past its container.
    if (size > r.remaining())
      Refuse("chunk " + Name(id) + " at offset " + std::to_string(at) + " claims " +
             std::to_string(size) + " bytes, but " + within + " has " +
             std::to_string(r.remaining()) + " left");
    chunks.push_back({id, r.sub(size), at});
    // A 5-byte chunk followed by more data takes 8 + 5 + 1 = 14 bytes; the pad is skipped only
    // when bytes remain, so a last odd chunk may end flush.
    if (size % 2 == 1 && r.remaining() > 0) r.skip(1);
    // Caps the chunk list at 40,000 entries so a file of tiny chunks cannot grow memory without
    // bound.
    if (chunks.size() > 4 * ani::kMaxFrames)
      Refuse(within + " holds more than " + std::to_string(4 * ani::kMaxFrames) + " chunks");
  }
  return chunks;
}

// The body must hold exactly one 4-byte number per step: 3 steps need 12 bytes, and 13 bytes are
// refused because 13 % 4 != 0.
std::vector<std::uint32_t> Numbers(bytes::ByteReader body, std::uint32_t steps, const char* name) {
  if (body.size() % 4 != 0 || body.size() / 4 != steps)
    Refuse(std::string("its '") + name + "' chunk holds " + std::to_string(body.size() / 4) +
           " entries, but its header counts " + std::to_string(steps) + " steps");
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = 0; k < steps; ++k) out.push_back(body.u32());
  return out;
}

// Text ends at the first NUL, or runs to the end of the body when there is none.
std::string Text(bytes::ByteReader body) {
  const auto b = body.bytes(body.size());
  std::string text(b.begin(), b.end());
  return text.substr(0, text.find('\0'));
}

// A frame's sizes, in the order its images are stored, for comparing frames.
std::vector<std::pair<std::int64_t, std::int64_t>> Sizes(const CursorFile& frame) {
  // Sorting makes two frames whose images are stored in different orders compare equal.
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
  for (const IconDirEntry& e : frame.entries)
    sizes.emplace_back(ico::ImageSide(e.bWidth), ico::ImageSide(e.bHeight));
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Sizes such as (16, 16) and (32, 32) read "16 x 16, 32 x 32".
std::string Describe(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes) {
  std::string text;
  for (const auto& [w, h] : sizes)
    text += (text.empty() ? "" : ", ") + std::to_string(w) + " x " + std::to_string(h);
  return text;
}

void PutFourCC(std::vector<std::uint8_t>& out, const char (&id)[5]) {
  out.insert(out.end(), id, id + 4);
}

// The stored size leaves out the pad byte, which is added only for odd bodies, the layout Chunks
// expects when reading.
void PutChunk(std::vector<std::uint8_t>& out, const char (&id)[5],
              std::span<const std::uint8_t> body) {
  PutFourCC(out, id);
  bytes::PutU32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
}

}  // namespace

AniFile ReadAni(std::span<const std::uint8_t> bytes) {
  bytes::ByteReader file(bytes);
  const FourCC riff = ReadFourCC(file);
  const std::uint32_t riffSize = file.u32();
  const FourCC form = ReadFourCC(file);
  if (!file.ok() || !Is(riff, "RIFF") || !Is(form, "ACON"))
    Refuse("it is not an animated cursor (no RIFF form 'ACON')");
  // The form's size counts its type; what follows the form is left alone.
  if (riffSize < 4 || riffSize - 4 > file.remaining())
    Refuse("its RIFF header claims " + std::to_string(riffSize) + " bytes, but the file has " +
           std::to_string(bytes.size() - 8) + " after it");
  // Base 12 is the 8-byte RIFF header plus the 4-byte form type; the body is cut to the declared
  // size, and riffSize < 4 was refused first so riffSize - 4 cannot wrap.
  const std::vector<Chunk> chunks = Chunks(file.sub(riffSize - 4), 12, "the RIFF form");

  AniFile out;
  // The rate, seq and fram bodies are kept as readers and read only after the loop, because their
  // checks need counts from an 'anih' header that may come after them.
  std::optional<bytes::ByteReader> rate, seq, fram;
  std::size_t framBase = 0;
  bool haveHeader = false;
  for (const Chunk& c : chunks) {
    if (Is(c.id, "anih")) {
      if (haveHeader) Refuse("it has two 'anih' headers");
      // The body must be exactly 36 bytes, so the nine reads below cannot run short.
      if (c.body.size() != sizeof(AniHeader))
        Refuse("its 'anih' header is " + std::to_string(c.body.size()) + " bytes, not 36");
      bytes::ByteReader h = c.body;
      AniHeader& a = out.header;
      // The nine fields are read in the order AniHeader declares them.
      for (std::uint32_t* field : {&a.cbSize, &a.nFrames, &a.nSteps, &a.iWidth, &a.iHeight,
                                   &a.iBitCount, &a.nPlanes, &a.iDispRate, &a.bfAttributes})
        *field = h.u32();
      haveHeader = true;
    } else if (Is(c.id, "rate")) {
      if (rate) Refuse("it has two 'rate' chunks");
      rate = c.body;
    } else if (Is(c.id, "seq ")) {
      if (seq) Refuse("it has two 'seq ' chunks");
      seq = c.body;
    } else if (Is(c.id, "LIST")) {
      bytes::ByteReader list = c.body;
      // A LIST's first four body bytes are its type; framBase (offset + 12) then points past the
      // header and that type.
      const FourCC type = ReadFourCC(list);
      if (!list.ok()) Refuse("a 'LIST' chunk at offset " + std::to_string(c.offset) + " has no type");
      if (Is(type, "fram")) {
        if (fram) Refuse("it has two 'fram' lists");
        fram = list;
        framBase = c.offset + 12;
      } else if (Is(type, "INFO")) {
        // An INFO list is read at once; a later INAM or IART replaces an earlier one, and LIST
        // types other than fram and INFO are skipped.
        for (const Chunk& info : Chunks(list.sub(list.remaining()), c.offset + 12, "the 'INFO' list")) {
          if (Is(info.id, "INAM")) out.title = Text(info.body);
          if (Is(info.id, "IART")) out.artist = Text(info.body);
        }
      }
    }
  }
  if (!haveHeader) Refuse("it has no 'anih' header");
  const AniHeader& h = out.header;
  if (h.cbSize != sizeof(AniHeader))
    Refuse("its 'anih' header gives its size as " + std::to_string(h.cbSize) + ", not 36");
  // Only frames that are whole cursor or icon files are read; without the kIconFrames bit the
  // frames are raw bitmaps.
  if ((h.bfAttributes & ani::kIconFrames) == 0)
    Refuse("its frames are raw bitmaps, not cursor files, which this program does not read");
  if (h.nFrames > ani::kMaxFrames || h.nSteps > ani::kMaxFrames)
    Refuse("its header counts " + std::to_string(h.nFrames) + " frames and " +
           std::to_string(h.nSteps) + " steps; at most 10000 of each are read");
  // The bounds are checked first so the error message reports the oversized counts; zero counts
  // are refused separately.
  if (h.nFrames == 0 || h.nSteps == 0) Refuse("its header counts no frames or no steps");
  if (!fram) Refuse("it has no 'fram' list of frames");

  // These totals build up over all frames, so the bounds apply to the animation as a whole.
  std::size_t frameCount = 0;
  std::int64_t imageBytes = 0;
  std::int64_t pixels = 0;
  for (const Chunk& c : Chunks(fram->sub(fram->remaining()), framBase, "the 'fram' list")) {
    // Chunks in the fram list other than 'icon' are skipped and not counted.
    if (!Is(c.id, "icon")) continue;
    if (++frameCount > h.nFrames)
      Refuse("its 'fram' list holds more frames than the " + std::to_string(h.nFrames) +
             " its header counts");
    const auto body = bytes::ByteReader(c.body).bytes(c.body.size());
    // Offset + 8 skips the chunk header, so the recorded range is exactly the embedded file that
    // CheckAniFile checks again.
    out.frameRanges.emplace_back(c.offset + 8, body.size());
    try {
      out.frames.push_back(ReadCursor(body, true));
    } catch (const IconFormatError& e) {
      Refuse("frame " + std::to_string(frameCount) + ": " + e.what());
    }
    // A frame's entries may share one block, so a small file could claim far more than it
    // holds; the animation as a whole gets the bound one icon has.
    for (std::int32_t n = 1; n <= out.frames.back().images.ImageCount(); ++n)
      imageBytes += static_cast<std::int64_t>(out.frames.back().images.ImageData(n).size());
    if (imageBytes > icon_detail::kMaxTotalBlockBytes)
      Refuse("its frames' images together come to more than " +
             std::to_string(icon_detail::kMaxTotalBlockBytes >> 20) + " MB");
    pixels += out.frames.back().pixels;
    if (pixels > kMaxCursorPixels)
      Refuse("its frames' images declare more than " + std::to_string(kMaxCursorPixels >> 20) +
             " megapixels together, more than an animated cursor is drawn from");
    // Every frame is compared with the first, so all frames share the first frame's sorted list of
    // sizes.
    if (out.frames.size() > 1 && Sizes(out.frames.back()) != Sizes(out.frames.front()))
      Refuse("frame " + std::to_string(frameCount) + " measures " +
             Describe(Sizes(out.frames.back())) + ", but frame 1 measures " +
             Describe(Sizes(out.frames.front())));
  }
  // With too many frames already refused in the loop, this catches a list holding fewer frames
  // than the header counts.
  if (frameCount != h.nFrames)
    Refuse("its header counts " + std::to_string(h.nFrames) + " frames, but its 'fram' list holds " +
           std::to_string(frameCount));
  if (rate) out.rates = Numbers(*rate, h.nSteps, "rate");
  if (seq) {
    out.sequence = Numbers(*seq, h.nSteps, "seq ");
    // Sequence entries number frames from 0, so with 4 frames the values must lie in 0 to 3.
    for (std::size_t k = 0; k < out.sequence.size(); ++k)
      if (out.sequence[k] >= h.nFrames)
        Refuse("step " + std::to_string(k + 1) + " of its 'seq ' chunk names frame " +
               std::to_string(out.sequence[k]) + ", but the frames are numbered 0 to " +
               std::to_string(h.nFrames - 1));
  } else if (h.nSteps != h.nFrames) {
    // Without a seq chunk, StepFrame maps step k to frame k, which works only when there is one
    // step per frame.
    Refuse("its header counts " + std::to_string(h.nSteps) + " steps for " +
           std::to_string(h.nFrames) + " frames, and there is no 'seq ' chunk to order them");
  }
  return out;
}

std::vector<IconFinding> CheckAniFile(std::span<const std::uint8_t> bytes) {
  AniFile ani;
  try {
    ani = ReadAni(bytes);
  } catch (const IconFormatError& e) {
    // A file the reader refuses gives a single finding, image 0, carrying the reader's message.
    return {{0, e.what()}};
  }
  std::vector<IconFinding> out;
  for (std::size_t f = 0; f < ani.frameRanges.size(); ++f) {
    const auto [offset, size] = ani.frameRanges[f];
    // The stored ranges were checked against the file while reading, so subspan stays in bounds.
    for (IconFinding finding : CheckIconFile(bytes.subspan(offset, size))) {
      std::string where = "frame " + std::to_string(f + 1) + ": ";
      if (finding.image > 0) where += "image " + std::to_string(finding.image) + ": ";
      // An image number from the frame's checker moves into the text, as in "frame 2: image 1:
      // ...", and every finding returned carries image 0.
      out.push_back({0, where + finding.text});
    }
  }
  return out;
}

std::vector<std::uint8_t> AniFileBytes(std::span<const std::vector<std::uint8_t>> frames,
                                       std::span<const std::uint32_t> rates) {
  // Empty rates count as one rate, leaving 0 in the header; rates {6, 6} give a header rate of 6
  // and no chunk, while {6, 8} add a 'rate' chunk and the header keeps 6.
  const bool oneRate = std::all_of(rates.begin(), rates.end(),
                                   [&](std::uint32_t r) { return r == rates.front(); });
  std::vector<std::uint8_t> header;
  const auto count = static_cast<std::uint32_t>(frames.size());
  // Steps equal frames and no seq chunk is written, which is what ReadAni requires when seq is
  // absent; width, height, bit count and planes stay 0 because the frames are cursor files.
  for (const std::uint32_t field :
       {std::uint32_t{sizeof(AniHeader)}, count, count, 0u, 0u, 0u, 0u,
        rates.empty() ? 0u : rates.front(), ani::kIconFrames})
    bytes::PutU32(header, field);

  std::vector<std::uint8_t> body;
  PutFourCC(body, "ACON");
  PutChunk(body, "anih", header);
  if (!oneRate) {
    std::vector<std::uint8_t> rate;
    for (const std::uint32_t r : rates) bytes::PutU32(rate, r);
    PutChunk(body, "rate", rate);
  }
  std::vector<std::uint8_t> list;
  PutFourCC(list, "fram");
  for (const auto& frame : frames) PutChunk(list, "icon", frame);
  PutChunk(body, "LIST", list);

  std::vector<std::uint8_t> out;
  // The RIFF size is the body's size, including "ACON", which is what ReadAni expects when it
  // subtracts 4 for the form type.
  PutChunk(out, "RIFF", body);
  return out;
}
