// SPDX-License-Identifier: MIT
#include "platform/pc/io_bus.h"

#include <algorithm>

namespace torvex::pc {

bool IoBus::Map(std::uint16_t base, std::uint32_t count, IoDevice* device) {
  if (!device || count == 0 || base + count > 0x10000u) return false;
  for (std::size_t i = 0; i < range_count_; ++i) {
    const Range& r = ranges_[i];
    if (base < r.base + r.count && r.base < base + count) return false;
  }
  if (range_count_ >= kMaxRanges) return false;
  ranges_[range_count_++] = {device, count, base};
  Index(range_count_ - 1);
  return true;
}

void IoBus::Unmap(IoDevice* device) {
  // Only the addresses of the ranges that go or move are written: start-up maps and unmaps
  // a few dozen times, and the whole table is 64 KiB.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < range_count_; ++i) {
    if (ranges_[i].device == device) {
      Unindex(i);
      continue;
    }
    if (kept != i) {
      ranges_[kept] = ranges_[i];
      Index(kept);
    }
    ++kept;
  }
  range_count_ = kept;
}

void IoBus::Clear() {
  for (std::size_t i = 0; i < range_count_; ++i) Unindex(i);
  range_count_ = 0;
}

void IoBus::Index(std::size_t i) {
  const Range& r = ranges_[i];
  std::fill_n(index_.begin() + r.base, r.count, static_cast<std::uint8_t>(i + 1));
}

void IoBus::Unindex(std::size_t i) {
  const Range& r = ranges_[i];
  std::fill_n(index_.begin() + r.base, r.count, std::uint8_t{0});
}

IoDevice* IoBus::DeviceAt(std::uint16_t port) const {
  const Range* r = Find(port);
  return r ? r->device : nullptr;
}

constinit IoBus the_bus;

void ResetIoBus() {
  Bus().Clear();
}

}  // namespace torvex::pc
