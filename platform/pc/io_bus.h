// SPDX-License-Identifier: MIT
// The PC's I/O port space: IN and OUT reach the device that decodes the address. An address
// nobody decodes reads 0xFF (the ISA data lines float high) and swallows writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvex::pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // offset counts from the first address of the range the device was mapped at.
  virtual std::uint8_t Read(std::uint16_t offset) = 0;
  virtual void Write(std::uint16_t offset, std::uint8_t value) = 0;
  // REP OUTSB: n bytes written to the one address in turn, exactly as n writes. A device whose
  // register takes runs (a FIFO) may take them in one go.
  virtual void WriteString(std::uint16_t offset, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Write(offset, bytes[i]);
  }
};

class IoBus {
 public:
  // Decodes count addresses from base for device. Refuses (false) a range that overlaps one
  // already mapped or runs past 0xFFFF.
  bool Map(std::uint16_t base, std::uint32_t count, IoDevice* device);
  // Removes every range of device.
  void Unmap(IoDevice* device);
  IoDevice* DeviceAt(std::uint16_t port) const;

  // Inline: every modelled IN and OUT comes through here, several per byte sent.
  std::uint8_t In(std::uint16_t port) {
    const Range* r = Find(port);
    return r ? r->device->Read(static_cast<std::uint16_t>(port - r->base)) : 0xFF;
  }
  void Out(std::uint16_t port, std::uint8_t value) {
    const Range* r = Find(port);
    if (r) r->device->Write(static_cast<std::uint16_t>(port - r->base), value);
  }
  void Outs(std::uint16_t port, const std::uint8_t* bytes, std::size_t n) {
    const Range* r = Find(port);
    if (r && n > 0) r->device->WriteString(static_cast<std::uint16_t>(port - r->base), bytes, n);
  }

  void Clear();

 private:
  struct Range {
    IoDevice* device;
    std::uint32_t count;
    std::uint16_t base;
  };
  static constexpr std::size_t kMaxRanges = 255;
  const Range* Find(std::uint16_t port) const {
    std::uint8_t i = index_[port];
    return i ? &ranges_[i - 1] : nullptr;
  }
  // Writes range i's addresses into index_, or clears them.
  void Index(std::size_t i);
  void Unindex(std::size_t i);
  // A fixed table, so that finding a range is one load less than through a vector.
  std::array<Range, kMaxRanges> ranges_{};
  std::size_t range_count_ = 0;
  // For each address, 1 + the index of its range in ranges_, or 0: a port access is one load.
  std::array<std::uint8_t, 0x10000> index_{};
};

// The machine's bus, constant-initialised so that reaching it costs no guard test.
extern constinit IoBus the_bus;
inline IoBus& Bus() {
  return the_bus;
}

// IN AL,DX and OUT DX,AL on the machine's bus.
inline std::uint8_t Inb(std::uint16_t port) {
  return the_bus.In(port);
}
inline void Outb(std::uint16_t port, std::uint8_t value) {
  the_bus.Out(port, value);
}
// REP OUTSB with DX = port: n bytes from bytes to the one port.
inline void Outsb(std::uint16_t port, const std::uint8_t* bytes, std::size_t n) {
  the_bus.Outs(port, bytes, n);
}

// Nothing mapped.
void ResetIoBus();

}  // namespace torvex::pc
