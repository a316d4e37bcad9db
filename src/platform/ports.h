// The port bus: devices register handlers; unknown ports read FFh and
// ignore writes, as on a real bus.
#pragma once
#include <cstdint>

namespace pc {

using PortRead = uint8_t (*)(uint16_t port);
using PortWrite = void (*)(uint16_t port, uint8_t value);

void resetPorts();
void registerPort(uint16_t port, PortRead read, PortWrite write);
void out8(uint16_t port, uint8_t value);
uint8_t in8(uint16_t port);

} // namespace pc
