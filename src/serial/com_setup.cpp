// Port set-up and close: the port table with the host's IRQs, the opening
// sequence, the UART detection and the line on the local screen. What the
// opening changes is saved here and put back by the close, which leaves DTR
// raised so that the caller stays on line for the host.
#include <cstdio>

#include "platform/pc.h"
#include "serial/com_state.h"

// Takes the caller's UART from the state the host left it in to interrupt-driven 8N1 and back,
// keeping everything in this one record. ComInit resets the record and ComSetUp fills in IRQs,
// line format and port table before handing over to ComSetSpeed, which closes an open port and
// opens it again. ComOpen saves the old state before it programs the line, and ComClose writes
// that state back. The interrupt mask helpers work from com.currentIrq, so it has to be set before
// they are used.
ComPort com;

namespace {

struct SpeedRow {
    uint16_t speed;
    uint16_t divisor;
};
// UART clock 1.8432 MHz / 16 = 115200; every other speed runs at 115200.
constexpr SpeedRow speedTable[] = {
    {110, 1047}, {300, 384}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}, {19200, 6}, {38400, 3}, {57600, 2},
};
constexpr int speedRows = sizeof speedTable / sizeof speedTable[0];

int speedIndex(uint16_t speed) {
    for (int i = 0; i < speedRows; i++)
        if (speedTable[i].speed == speed) return i;
    return speedRows;  // divisor 1
}

// The index one past the table stands for every unlisted speed: 38400 gives divisor 3, while 14400
// gives 1 and so runs at 115200.
uint16_t divisorOf(int index) { return index < speedRows ? speedTable[index].divisor : 1; }

// IRQ 0-7 sit at vectors 8-15 and IRQ 8-15 at 0x70-0x77: IRQ 4 gives 12, IRQ 10 gives 0x72.
uint8_t vectorOf(uint8_t irq) { return irq < 8 ? irq + 8 : irq + 0x68; }

// Runs after the host's IRQs are in the table, because each vector is worked out from the port's
// IRQ.
void buildPortTable() {
    for (int p = 1; p <= comPortCount; p++) {
        com.portTable[p].base = comBaseAddress(p);
        com.portTable[p].vector = vectorOf(com.portTable[p].irq);
    }
}

uint8_t lineControlBits() {
    // The word length field counts from 5 bits, so 8 data bits give 3; parity 'N' adds nothing.
    uint8_t bits = static_cast<uint8_t>((com.dataBits - 5) & lcrWordLengthMask);
    if (com.stopBits == 2) bits |= lcrTwoStopBits;
    if (com.parity == 'O') bits |= lcrParityEnable;
    if (com.parity == 'E') bits |= lcrParityEnable | lcrEvenParity;
    return bits;
}

void saveUartState() {
    SavedUartState& s = com.saved;
    s.mcr = comRead(regMcr);
    s.ier = comRead(regIer);
    s.lcr = comRead(regLcr);
    // With DLAB set, the data and IER addresses reach the divisor latch instead, so the real IER
    // had to be read before this.
    comWrite(regLcr, lcrDlab | s.lcr);
    s.divisorHigh = comRead(regIer);
    s.divisorLow = comRead(regData);
    comWrite(regLcr, s.lcr & ~lcrDlab);
    // Nonzero only if the IRQ was masked when found; the close ORs it back in, so an IRQ the host
    // had enabled stays enabled.
    s.maskBit = portIn(comMaskPort()) & comMaskBit();
    s.settingsSaved = true;
}

void restoreSharedPorts() {
    for (int p = 1; p <= comPortCount; p++) {
        if (!com.saved.sharedPortSaved[p]) continue;
        portOut(com.portTable[p].base + regMcr, com.saved.otherMcr[p]);
        com.saved.sharedPortSaved[p] = false;
    }
}

void restoreUartState() {
    SavedUartState& s = com.saved;
    s.mcr |= mcrDtr;
    comWrite(regMcr, s.mcr);
    // IER goes back before DLAB is set, since the same address then takes the divisor's high byte.
    comWrite(regIer, s.ier);
    comWrite(regLcr, lcrDlab | s.lcr);
    comWrite(regIer, s.divisorHigh);
    comWrite(regData, s.divisorLow);
    comWrite(regLcr, s.lcr & ~lcrDlab);
    s.settingsSaved = false;
}

// Loads the divisor in two halves while DLAB is set, then clears it with the plain line bits: 300
// bps is 384, high byte 1 and low byte 0x80.
void programLine(int index, uint8_t lineBits) {
    uint16_t divisor = divisorOf(index);
    comWrite(regLcr, lcrDlab | lineBits);
    comWrite(regIer, static_cast<uint8_t>(divisor >> 8));
    comWrite(regData, static_cast<uint8_t>(divisor & 0xFF));
    comWrite(regLcr, lineBits);
}

// Tells the types apart by what they answer: a 16550 reports its FIFOs on, a 16450 keeps a value
// in its scratch register, and an 8250 has no such register. On a 16550 the FIFOs stay enabled
// afterwards.
void ComDetectUart() {
    com.uartType = uartNone;
    comWrite(regFcr, fcrEnable | fcrTrigger8);
    if (comRead(regIir) & iirFifosOnHigh) {
        com.uartType = uart16550;
        return;
    }
    comWrite(regScratch, 123);
    com.uartType = comRead(regScratch) == 123 ? uart16450 : uart8250;
}

void unmaskIrq() {
    uint16_t maskPort = comMaskPort();
    uint8_t bit = comMaskBit();
    // Reads the mask back after each write and stops once the bit is clear, or after 11 writes.
    for (int writes = 0; writes < 11; writes++) {
        portOut(maskPort, portIn(maskPort) & ~bit);
        if ((portIn(maskPort) & bit) == 0) break;
    }
}

// Only the open port may drive a shared interrupt line: the others on its
// IRQ lose OUT2 until the close.
void quietPortsOnSameIrq() {
    for (int p = 1; p <= comPortCount; p++) {
        const PortEntry& e = com.portTable[p];
        // A port already saved is skipped, so its original MCR is not overwritten by one with OUT2
        // cleared. With COM1 open on IRQ 4, COM3 on IRQ 4 is quieted.
        if (p == com.currentPort || e.base == 0 || e.irq != com.currentIrq || com.saved.sharedPortSaved[p]) continue;
        uint8_t mcr = portIn(e.base + regMcr);
        com.saved.otherMcr[p] = mcr;
        com.saved.sharedPortSaved[p] = true;
        portOut(e.base + regMcr, mcr & ~mcrOut2);
    }
}

void ComOpen(uint8_t port, int index, uint8_t lineBits) {
    com.currentIrq = com.portTable[port].irq;
    com.base = com.portTable[port].base;
    if (!com.saved.settingsSaved) saveUartState();
    comWrite(regFcr, 0);
    comRead(regIir);
    com.currentPort = port;
    programLine(index, lineBits);
    comWrite(regIer, 0);
    cpuDisableInterrupts();
    ComDetectUart();
    // Saved only while the port is closed; otherwise ComIsr itself would be recorded as the host's
    // vector.
    if (!com.portOpen) {
        com.saved.vector = dosGetVector(com.portTable[port].vector);
        dosSetVector(com.portTable[port].vector, ComIsr);
        com.portOpen = true;
    }
    unmaskIrq();
    // On a PC, OUT2 connects the UART's interrupt output to the IRQ line, so without it ComIsr
    // would not be called.
    comWrite(regMcr, mcrDtr | mcrRts | mcrOut2);
    comWrite(regIer, ierReceived | ierLineStatus | ierModemStatus);
    // These reads clear conditions left pending from before the opening; the values are not
    // needed.
    comRead(regLsr);
    comRead(regMsr);
    comRead(regIir);
    comRead(regData);
    quietPortsOnSameIrq();
    cpuEnableInterrupts();
}

void reportUart() {
    const char* name = com.uartType == uart16550 ? "16550" : com.uartType == uart16450 ? "16450" : "8250";
    char line[40];
    std::snprintf(line, sizeof line, "%c %s UART detected.", 254, name);
    conWriteLine(line);
}

// A port number without a UART address (5-8, or beyond): nothing is
// opened, so no other hardware's ports are ever touched for it. The sysop
// is told, and the carrier watch then finds no carrier.
void reportNoUart() {
    char line[60];
    std::snprintf(line, sizeof line, "%c No UART address for COM%u - line not opened.", 254, com.currentPort);
    conWriteLine(line);
}
}  // namespace

uint16_t comMaskPort() { return com.currentIrq < 8 ? picMasterMask : picSlaveMask; }
// IRQ 3 is bit 0x08 on the master controller; IRQ 10 is bit 0x04 on the slave.
uint8_t comMaskBit() { return static_cast<uint8_t>(1u << (com.currentIrq & 7)); }

void ComInit() {
    // This also wipes the saved host state, so it must not run while the port is open.
    com = ComPort{};
    for (int p = 1; p <= comPortCount; p++) com.portTable[p].irq = comIrqLine(p);
}

void ComSetUp(uint8_t port, uint16_t speed, const uint8_t* hostIrqs) {
    com.setUpRan = true;
    if (hostIrqs)
        for (int p = 1; p <= comHostIrqCount; p++) com.portTable[p].irq = hostIrqs[p - 1];
    com.parity = 'N';
    com.dataBits = 8;
    com.stopBits = 1;
    com.currentPort = port;
    com.flowControl = true;
    com.rtsRaised = true;
    buildPortTable();
    com.portOpen = false;
    com.rxHead = 0;
    com.rxTail = 0;
    com.rxCount = 0;
    // The range is tested first, so a number such as 9 never indexes the table.
    if (com.currentPort < 1 || com.currentPort > comPortCount || com.portTable[com.currentPort].base == 0) {
        reportNoUart();
        return;
    }
    ComSetSpeed(speed);
    ComRaiseRts();
    ComPurgeOutput();
    ComPurgeInput();
    reportUart();
}

void ComSetSpeed(uint16_t speed) {
    com.speed = speed;
    int index = speedIndex(speed);
    uint8_t lineBits = lineControlBits();
    // Closing comes before ComOpen because it puts back the host's registers, which the new
    // opening then saves afresh.
    if (com.portOpen) ComClose();
    ComOpen(com.currentPort, index, lineBits);
    ComPurgeOutput();
    ComPurgeInput();
}

void ComRaiseRts() {
    if (com.flowControl) comWrite(regMcr, comRead(regMcr) | mcrRts);
}

uint32_t ComLineRate(uint16_t speed) { return 115200u / divisorOf(speedIndex(speed)); }

bool ComSetUpRan() { return com.setUpRan; }

void ComClose() {
    if (!com.portOpen) return;
    cpuDisableInterrupts();
    // The IRQ is masked again, if it was before, and the UART silenced before the vector changes
    // hands.
    portOut(comMaskPort(), portIn(comMaskPort()) | com.saved.maskBit);
    comWrite(regIer, 0);
    // Keeps DTR as it stands and drops RTS and OUT2, so the line does not hang up during the
    // close.
    comWrite(regMcr, comRead(regMcr) & mcrDtr);
    dosSetVector(com.portTable[com.currentPort].vector, com.saved.vector);
    cpuEnableInterrupts();
    com.portOpen = false;
    if (com.uartType == uart16550) comWrite(regFcr, 0);
    cpuDisableInterrupts();
    restoreSharedPorts();
    if (com.saved.settingsSaved) restoreUartState();
    cpuEnableInterrupts();
}
