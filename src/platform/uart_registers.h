// The PC's serial ports as the data sheets name them: where the four COM
// ports sit on the bus, and the registers of their 8250, 16450 or 16550
// UART with every bit. One vocabulary for the chip's model, the serial
// driver, the carrier check and the test machines.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// COM ports: base address and IRQ line of COM1-COM4 as the BIOS lists them.

constexpr int comPortsOnBus = 4;
constexpr uint16_t comBaseAddresses[comPortsOnBus] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t comIrqLines[comPortsOnBus] = {4, 3, 4, 3};
constexpr uint16_t comPortSpan = 8;  // each UART answers eight ports from its base

// COM n's base address; 0 for a number outside 1-4 (no standard address).
constexpr uint16_t comBaseAddress(int com) { return com >= 1 && com <= comPortsOnBus ? comBaseAddresses[com - 1] : 0; }
// COM n's IRQ line; 0 for a number outside 1-4.
constexpr uint8_t comIrqLine(int com) { return com >= 1 && com <= comPortsOnBus ? comIrqLines[com - 1] : 0; }

// ---------------------------------------------------------------------------
// UART registers: offsets from the base. With LCR's DLAB set, offsets 0 and
// 1 reach the divisor latch instead.

enum : uint16_t {
    regData = 0,         // RBR on reading, THR on writing
    regDivisorLow = 0,   // DLL (DLAB = 1)
    regIer = 1,          // interrupt enable
    regDivisorHigh = 1,  // DLM (DLAB = 1)
    regIir = 2,          // interrupt identification (reading)
    regFcr = 2,          // FIFO control (writing; 16550 only)
    regLcr = 3,          // line control
    regMcr = 4,          // modem control
    regLsr = 5,          // line status
    regMsr = 6,          // modem status
    regScratch = 7,      // scratch (none on the 8250)
};

// The divisor latch counts this clock: 1.8432 MHz / 16.
constexpr uint32_t uartClockHz = 115200;

// IER: which sources may interrupt. Bits 4-7 always read 0.
enum : uint8_t {
    ierReceived = 0x01,       // received data available (and the FIFO time-out)
    ierTransmitEmpty = 0x02,  // THR empty
    ierLineStatus = 0x04,     // receiver line status
    ierModemStatus = 0x08,    // modem status
    ierAllSources = 0x0F,
};

// IIR: the highest-priority pending source. Bit 0 is clear while one is
// pending; bits 1-2 name it, bit 3 marks the 16550's character time-out;
// bits 6-7 are set while the FIFOs are on (only bit 7 on the first 16550).
enum : uint8_t {
    iirNoInterrupt = 0x01,
    iirSourceMask = 0x06,
    iirModemStatus = 0x00,
    iirTransmitEmpty = 0x02,
    iirReceived = 0x04,
    iirLineStatus = 0x06,
    iirTimeout = 0x08,
    iirCharacterTimeout = iirTimeout | iirReceived,
    iirFifosOnLow = 0x40,
    iirFifosOnHigh = 0x80,
    iirFifosOn = iirFifosOnLow | iirFifosOnHigh,
};

// FCR (16550): bit 0 turns the FIFOs on; the other bits count only with it.
enum : uint8_t {
    fcrEnable = 0x01,
    fcrClearReceiver = 0x02,
    fcrClearTransmitter = 0x04,
    fcrDmaMode = 0x08,
    fcrTriggerMask = 0xC0,  // receive trigger level:
    fcrTrigger1 = 0x00,
    fcrTrigger4 = 0x40,
    fcrTrigger8 = 0x80,
    fcrTrigger14 = 0xC0,
};
constexpr int fcrTriggerShift = 6;

// LCR: the character format and the divisor latch access bit.
enum : uint8_t {
    lcrWordLengthMask = 0x03,  // data bits - 5:
    lcrWordLength5 = 0x00,
    lcrWordLength6 = 0x01,
    lcrWordLength7 = 0x02,
    lcrWordLength8 = 0x03,
    lcrTwoStopBits = 0x04,  // 1.5 with five data bits
    lcrParityEnable = 0x08,
    lcrEvenParity = 0x10,
    lcrStickParity = 0x20,
    lcrBreak = 0x40,
    lcrDlab = 0x80,
    lcrFormatMask = 0x7F,  // all but DLAB: what goes on the line
};

// MCR: the outputs. OUT2 gates the interrupt output onto the bus; in
// loopback the outputs feed the modem status inputs (RTS to CTS, DTR to
// DSR, OUT1 to RI, OUT2 to DCD). Bits 5-7 always read 0.
enum : uint8_t {
    mcrDtr = 0x01,
    mcrRts = 0x02,
    mcrOut1 = 0x04,
    mcrOut2 = 0x08,
    mcrLoopback = 0x10,
    mcrAllBits = 0x1F,
};

// LSR: the receiver's and transmitter's state.
enum : uint8_t {
    lsrDataReady = 0x01,
    lsrOverrun = 0x02,
    lsrParityError = 0x04,
    lsrFramingError = 0x08,
    lsrBreak = 0x10,
    lsrErrorBits = lsrOverrun | lsrParityError | lsrFramingError | lsrBreak,
    lsrThrEmpty = 0x20,          // THRE: room for the next byte
    lsrTransmitterEmpty = 0x40,  // TEMT: THR and shift register both empty
    lsrFifoError = 0x80,         // 16550: an error byte in the receive FIFO
};

// MSR: the modem inputs (bits 4-7) and their changes since the last read
// (bits 0-3; RI's on its trailing edge only).
enum : uint8_t {
    msrDeltaCts = 0x01,
    msrDeltaDsr = 0x02,
    msrTrailingRi = 0x04,
    msrDeltaDcd = 0x08,
    msrDeltas = 0x0F,
    msrCts = 0x10,
    msrDsr = 0x20,
    msrRi = 0x40,
    msrDcd = 0x80,  // carrier detect
    msrInputs = 0xF0,
};
