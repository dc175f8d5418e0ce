// The interrupt handler and the receive ring. The handler is the only code
// that runs beside the foreground: it fills the ring and drops RTS when the
// ring is nearly full; the foreground takes characters out and raises RTS
// again.
#include "platform/pc.h"
#include "serial/com_state.h"

namespace {
bool ringFull() { return ((com.rxHead + 1) & rxMask) == com.rxTail; }

// Empties the UART's receive register (and its FIFO on a 16550).
void receiveLoop() {
    do {
        uint8_t ch = comRead(regData);
        if (ringFull()) return;  // dropped; what is waiting keeps its order
        com.rxBuffer[com.rxHead] = ch;
        com.rxHead = (com.rxHead + 1) & rxMask;
        com.rxCount++;
        if (com.flowControl && com.rxCount >= rxHighWater) {
            comWrite(regMcr, comRead(regMcr) & ~mcrRts);
            com.rtsRaised = false;
        }
    } while (comRead(regLsr) & lsrDataReady);
}

void serveSource(uint8_t iir) {
    switch (iir & iirSourceMask) {
    case iirModemStatus: comRead(regMsr); break;
    case iirTransmitEmpty: comWrite(regIer, comRead(regIer) & ~ierTransmitEmpty); break;
    case iirReceived: receiveLoop(); break;  // also the 16550's character time-out
    case iirLineStatus: comRead(regLsr); break;
    }
}
}  // namespace

void ComIsr() {
    uint8_t iir = comRead(regIir);
    while ((iir & iirNoInterrupt) == 0) {
        serveSource(iir);
        iir = comRead(regIir);
    }
    if (com.currentIrq >= 8) portOut(picSlaveCommand, picEndOfInterrupt);
    portOut(picMasterCommand, picEndOfInterrupt);
}

bool ComCharReady() { return com.rxTail != com.rxHead; }

uint8_t ComReadChar() {
    uint8_t ch = com.rxBuffer[com.rxTail];
    com.rxTail = (com.rxTail + 1) & rxMask;
    com.rxCount--;
    if (com.flowControl && !com.rtsRaised && com.rxCount <= rxLowWater) {
        comWrite(regMcr, comRead(regMcr) | mcrRts);
        com.rtsRaised = true;
    }
    return ch;
}

uint16_t ComCharsWaiting() { return (com.rxHead - com.rxTail) & rxMask; }

uint8_t ComPeekChar(uint16_t ahead) { return com.rxBuffer[(com.rxTail + ahead) & rxMask]; }

void ComPurgeInput() {
    cpuDisableInterrupts();
    com.rxTail = 0;
    com.rxHead = 0;
    com.rxCount = 0;
    cpuEnableInterrupts();
    if (com.portOpen) comWrite(regMcr, comRead(regMcr) | mcrRts);
    com.rtsRaised = true;
}

void ComPurgeOutput() {
    if (com.portOpen) comWrite(regIer, comRead(regIer) & ~ierTransmitEmpty);
}

uint16_t ComRxHead() { return com.rxHead; }
