// SPDX-License-Identifier: MIT
#include "platform/pc/io_bus.h"

#include <algorithm>

namespace torvex::pc {

bool IoBus::Map(std::uint16_t base, std::uint32_t count, IoDevice* device) {
  if (!device || count == 0 || base + count > 0x10000u) return false;
  for (const Range& r : ranges_)
    if (base < r.base + r.count && r.base < base + count) return false;
  ranges_.push_back({base, count, device});
  return true;
}

void IoBus::Unmap(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

const IoBus::Range* IoBus::Find(std::uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.base && port < r.base + r.count) return &r;
  return nullptr;
}

IoDevice* IoBus::DeviceAt(std::uint16_t port) const {
  const Range* r = Find(port);
  return r ? r->device : nullptr;
}

std::uint8_t IoBus::In(std::uint16_t port) {
  const Range* r = Find(port);
  return r ? r->device->Read(static_cast<std::uint16_t>(port - r->base)) : 0xFF;
}

void IoBus::Out(std::uint16_t port, std::uint8_t value) {
  const Range* r = Find(port);
  if (r) r->device->Write(static_cast<std::uint16_t>(port - r->base), value);
}

IoBus& Bus() {
  static IoBus bus;
  return bus;
}

std::uint8_t Inb(std::uint16_t port) {
  return Bus().In(port);
}
void Outb(std::uint16_t port, std::uint8_t value) {
  Bus().Out(port, value);
}

void ResetIoBus() {
  Bus().Clear();
}

}  // namespace torvex::pc
