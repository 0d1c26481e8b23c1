#pragma once

// Little-endian fields of the file formats we read and write (ICO, BMP, WMF, EMF, PE), and PNG's
// big-endian ones. The loose helpers leave the bounds check to their caller; outside input is
// read through ByteReader.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace bytes {

inline std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint32_t U32BigEndian(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}
inline std::int16_t I16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(U16(b, at));
}
inline std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void SetU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A bounded cursor over outside bytes: it knows how many are left, reads little-endian fields and
// whole records, and refuses to read past the end. Every read either succeeds completely or
// fails without moving; after a failure `ok()` is false and every later read fails too, so a parser
// can read a run of fields and check once.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  std::size_t offset() const { return at_; }
  std::size_t remaining() const { return data_.size() - at_; }
  bool ok() const { return ok_; }
  bool has(std::size_t count) const { return ok_ && count <= remaining(); }

  // Moves to an absolute offset; an offset past the end fails.
  bool seek(std::size_t offset) {
    if (!ok_ || offset > data_.size()) return fail();
    at_ = offset;
    return true;
  }
  bool skip(std::size_t count) {
    if (!has(count)) return fail();
    at_ += count;
    return true;
  }
  // Moves to the next byte equal to `value` without reading it; fails when none is left.
  bool skipTo(std::uint8_t value) {
    if (!has(1)) return fail();
    const void* found = std::memchr(data_.data() + at_, value, remaining());
    if (!found) return fail();
    at_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_.data());
    return true;
  }

  // A field read in place; on failure the value is 0 and the reader is failed.
  std::uint8_t u8() { return has(1) ? data_[at_++] : (fail(), std::uint8_t{0}); }
  std::uint16_t u16() { return field<std::uint16_t>(2, [&] { return U16(data_, at_); }); }
  std::uint32_t u32() { return field<std::uint32_t>(4, [&] { return U32(data_, at_); }); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    if (!has(8)) return fail(), 0;
    const std::uint64_t low = U32(data_, at_), high = U32(data_, at_ + 4);
    at_ += 8;
    return low | (high << 32);
  }

  // The next `count` bytes as a span into the data, or an empty span (and a failed reader).
  std::span<const std::uint8_t> bytes(std::size_t count) {
    if (!has(count)) return fail(), std::span<const std::uint8_t>{};
    auto piece = data_.subspan(at_, count);
    at_ += count;
    return piece;
  }
  // A reader over the next `count` bytes alone (a record's body), advancing past them.
  ByteReader sub(std::size_t count) {
    auto piece = bytes(count);
    ByteReader inner(piece);
    if (!ok_) inner.ok_ = false;
    return inner;
  }
  // A reader over [offset, offset + count) of the same data, without moving this one.
  ByteReader at(std::size_t offset, std::size_t count) const {
    ByteReader inner;
    if (offset <= data_.size() && count <= data_.size() - offset) {
      inner.data_ = data_.subspan(offset, count);
    } else {
      inner.ok_ = false;
    }
    return inner;
  }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  template <typename T, typename Read>
  T field(std::size_t width, Read read) {
    if (!has(width)) return fail(), T{0};
    const T value = read();
    at_ += width;
    return value;
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace bytes
