/*
 * Routes port reads and writes through a table with one slot for each 16-bit port number, so any
 * port can index it without a range check.
 */
#include "platform/ports.h"
#include <array>
#include "platform/machine.h"

namespace pc {

namespace {
struct Handlers {
    PortRead read = nullptr;
    PortWrite write = nullptr;
};
std::array<Handlers, 0x10000> bus;
} // namespace

void resetPorts() { bus.fill({}); }

// Replaces both handlers; a null one leaves that direction unhandled.
void registerPort(uint16_t port, PortRead read, PortWrite write) { bus[port] = {read, write}; }

void out8(uint16_t port, uint8_t value) {
    boundary();
    if (bus[port].write) bus[port].write(port, value);
}

uint8_t in8(uint16_t port) {
    boundary();
    return bus[port].read ? bus[port].read(port) : 0xFF;
}

} // namespace pc
