// SPDX-License-Identifier: MIT
#include "platform/pc/io_bus.h"

namespace torvex::pc {

bool IoBus::Map(std::uint16_t base, std::uint32_t count, IoDevice* device) {
  if (!device || count == 0 || base + count > 0x10000u) return false;
  for (std::size_t i = 0; i < range_count_; ++i) {
    const Range& r = ranges_[i];
    if (base < r.base + r.count && r.base < base + count) return false;
  }
  if (range_count_ >= kMaxRanges) return false;
  ranges_[range_count_++] = {device, count, base};
  Reindex();
  return true;
}

void IoBus::Unmap(IoDevice* device) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < range_count_; ++i)
    if (ranges_[i].device != device) ranges_[kept++] = ranges_[i];
  range_count_ = kept;
  Reindex();
}

void IoBus::Clear() {
  range_count_ = 0;
  Reindex();
}

void IoBus::Reindex() {
  index_.fill(0);
  for (std::size_t i = 0; i < range_count_; ++i)
    for (std::uint32_t a = 0; a < ranges_[i].count; ++a)
      index_[ranges_[i].base + a] = static_cast<std::uint8_t>(i + 1);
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
