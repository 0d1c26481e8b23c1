#pragma once

// Arithmetic on sizes and offsets computed from a file's fields. A hostile file can make any
// product of its fields leave the 64-bit range; a CheckedInt remembers that it did, instead of
// wrapping (undefined for signed integers) into a small or negative number that a later bounds
// check would let through.

#include <cstdint>
#include <limits>

class CheckedInt {
 public:
  constexpr CheckedInt(std::int64_t value) : value_(value) {}  // NOLINT: converts on purpose

  // Whether every step stayed within 64 bits.
  constexpr bool ok() const { return ok_; }
  // The result; `overflow` when a step left the range.
  constexpr std::int64_t ValueOr(std::int64_t overflow) const { return ok_ ? value_ : overflow; }
  // The result, or the largest 64-bit value when a step left the range: an offset or size that
  // no buffer holds, so a bounds check refuses it.
  constexpr std::int64_t Saturated() const {
    return ValueOr(std::numeric_limits<std::int64_t>::max());
  }

  friend constexpr CheckedInt operator*(CheckedInt a, CheckedInt b) {
    CheckedInt r(0);
    r.ok_ = a.ok_ && b.ok_ && !__builtin_mul_overflow(a.value_, b.value_, &r.value_);
    return r;
  }
  friend constexpr CheckedInt operator+(CheckedInt a, CheckedInt b) {
    CheckedInt r(0);
    r.ok_ = a.ok_ && b.ok_ && !__builtin_add_overflow(a.value_, b.value_, &r.value_);
    return r;
  }
  friend constexpr CheckedInt operator-(CheckedInt a, CheckedInt b) {
    CheckedInt r(0);
    r.ok_ = a.ok_ && b.ok_ && !__builtin_sub_overflow(a.value_, b.value_, &r.value_);
    return r;
  }

 private:
  std::int64_t value_ = 0;
  bool ok_ = true;
};
