// The port bus (ports.cpp): portIn and portOut of pc.h route each port to
// the interrupt controllers or a serial card; a port no device answers
// reads FFh. Interrupts are delivered at touch points while the processor's
// interrupt flag is set. This header holds what the rest of the platform
// and the tests need beyond pc.h.
#pragma once

#include <cstdint>

// The PC's hardware at power-on: no serial cards, the interrupt
// controllers and the vectors as the BIOS leaves them.
void hardwareReset();

// The vector table with the BIOS's default handlers, the interrupt flag
// set, nothing being served, and delivery hooked into the touch points.
// Also takes the port watch off.
void interruptsReset();

// Test support: sees every port access in order, after the device has
// answered a read (it may change what the read gives, standing in for a
// device that answers otherwise). Null for none.
using PortWatch = void (*)(uint16_t port, uint8_t* value, bool write);
void portSetWatch(PortWatch watch);
