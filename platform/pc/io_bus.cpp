// SPDX-License-Identifier: MIT
#include "platform/pc/io_bus.h"

#include <algorithm>

namespace torvex::pc {

bool IoBus::Map(std::uint16_t base, std::uint32_t count, IoDevice* device) {
  if (!device || count == 0 || base + count > 0x10000u) return false;
  for (const Range& r : ranges_)
    if (base < r.base + r.count && r.base < base + count) return false;
  if (ranges_.size() >= 255) return false;
  ranges_.push_back({base, count, device});
  Reindex();
  return true;
}

void IoBus::Unmap(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
  Reindex();
}

void IoBus::Clear() {
  ranges_.clear();
  Reindex();
}

void IoBus::Reindex() {
  index_.fill(0);
  for (std::size_t i = 0; i < ranges_.size(); ++i)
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
