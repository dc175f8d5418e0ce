// The PC/AT's two 8259A interrupt controllers as a program reaches them:
// the ports of the master (IRQs 0-7) and of the slave (IRQs 8-15) and the
// end-of-interrupt commands. One vocabulary for the controllers' model,
// the BIOS's interrupt handlers and the serial driver.
#pragma once

#include <cstdint>

enum : uint16_t {
    picMasterCommand = 0x20,  // OCW2 and OCW3 on writing; IRR or ISR on reading
    picMasterMask = 0x21,     // IMR: bit n set masks IRQ n
    picSlaveCommand = 0xA0,
    picSlaveMask = 0xA1,
};

// OCW2, written to a command port.
enum : uint8_t {
    picEndOfInterrupt = 0x20,          // non-specific: the highest-priority one in service
    picSpecificEndOfInterrupt = 0x60,  // plus the line (0-7) to end
};
