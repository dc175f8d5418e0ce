// The two 8259A controllers in fully nested mode with edge-triggered
// inputs and fixed vectors, as a PC BIOS programs them. Initialisation
// command words are not modelled: a program does not reprogram the
// controllers, it only masks lines and ends interrupts.
#include "platform/hardware/pic.h"

#include "platform/machine/machine.h"
#include "platform/pic_registers.h"

namespace {

struct Controller {
    uint8_t imr;      // mask register: bit n set masks line n
    uint8_t irr;      // latched requests
    uint8_t isr;      // in service
    uint8_t lines;    // the input levels last seen, for edge detection
    bool readIsr;     // OCW3 chose ISR (else IRR) for reads of the command port
    uint8_t vectorBase;
};

Controller master, slave;

// Whether some request is unmasked, kept for the touch points to ask.
void noteRequests() {
    platformRequestWaiting = ((master.irr & ~master.imr) | (slave.irr & ~slave.imr)) != 0;
}

// The lowest line number (highest priority) that may be served, -1 when
// none, -2 when something of higher priority is in service.
int highestRequest(const Controller& c, uint8_t extraRequests) {
    uint8_t requests = (c.irr | extraRequests) & ~c.imr;
    for (int level = 0; level < 8; level++) {
        uint8_t bit = static_cast<uint8_t>(1u << level);
        if (c.isr & bit) return -2;
        if (requests & bit) return level;
    }
    return -1;
}

// The IRQ (0-15) that would be served now, or -1.
int pendingIrq() {
    if (!(master.irr & ~master.imr) && !(slave.irr & ~slave.imr)) return -1;  // the usual case, asked at every touch
    int slaveLevel = highestRequest(slave, 0);
    uint8_t cascade = slaveLevel >= 0 ? 0x04 : 0x00;
    int level = highestRequest(master, cascade);
    if (level < 0) return -1;
    if (level == 2 && cascade) return 8 + slaveLevel;
    return level;
}

void endOfInterrupt(Controller& c, uint8_t value) {
    if (value == picEndOfInterrupt) {  // the highest-priority one in service
        c.isr &= static_cast<uint8_t>(c.isr - 1);
    } else if ((value & 0xF8) == picSpecificEndOfInterrupt) {  // the line named
        c.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

Controller& controllerOf(uint16_t port) { return (port & 0x80) ? slave : master; }

}  // namespace

// The masks an AT BIOS leaves: the timer, keyboard, cascade and floppy
// open at the master; the clock, IRQ 9 (where the PC's IRQ 2 arrives, so
// that software written for IRQ 2 keeps working), the mouse, coprocessor
// and disk at the slave.
void picReset() {
    master = Controller{0xB8, 0, 0, 0, false, 0x08};
    slave = Controller{0x8C, 0, 0, 0, false, 0x70};
    noteRequests();
}

void picSetLine(int irq, bool level) {
    if (irq == 2) irq = 9;  // on an AT the bus line of IRQ 2 arrives as IRQ 9
    if (irq < 0 || irq > 15) return;
    Controller& c = irq < 8 ? master : slave;
    uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    if (level && !(c.lines & bit)) c.irr |= bit;
    if (!level) c.irr &= static_cast<uint8_t>(~bit);
    c.lines = level ? (c.lines | bit) : (c.lines & ~bit);
    noteRequests();
}

int picPendingVector() {
    int irq = pendingIrq();
    if (irq < 0) return -1;
    return irq < 8 ? master.vectorBase + irq : slave.vectorBase + (irq - 8);
}

void picAcknowledge() {
    int irq = pendingIrq();
    if (irq < 0) return;
    Controller& c = irq < 8 ? master : slave;
    uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    c.irr &= static_cast<uint8_t>(~bit);
    c.isr |= bit;
    if (irq >= 8) master.isr |= 0x04;
    noteRequests();
}

bool picOwnsPort(uint16_t port) {
    return port == picMasterCommand || port == picMasterMask || port == picSlaveCommand || port == picSlaveMask;
}

uint8_t picRead(uint16_t port) {
    Controller& c = controllerOf(port);
    if (port & 1) return c.imr;
    return c.readIsr ? c.isr : c.irr;
}

void picWrite(uint16_t port, uint8_t value) {
    Controller& c = controllerOf(port);
    if (port & 1) {
        c.imr = value;
        noteRequests();
    } else if ((value & 0x18) == 0x08) {  // OCW3: which register reads back
        if (value & 0x02) c.readIsr = value & 0x01;
    } else if ((value & 0x18) == 0x00) {  // OCW2: end of interrupt
        endOfInterrupt(c, value);
    }
}
