// The driver's state, shared by its three parts (set-up, receive, transmit).
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "serial/com.h"

constexpr int comPortCount = 8;

// The UART's registers and bits, the COM ports' addresses and the interrupt
// controllers' ports and commands come with pc.h (uart_registers.h,
// pic_registers.h).

constexpr uint16_t rxSize = 4096;
constexpr uint16_t rxMask = rxSize - 1;
constexpr int16_t rxHighWater = 3995;
constexpr int16_t rxLowWater = 3595;

struct PortEntry {
    uint16_t base;   // 0: no address
    uint8_t irq;
    uint8_t vector;
};

struct SavedUartState {
    uint8_t mcr, ier, lcr, divisorHigh, divisorLow;
    uint8_t maskBit;                 // the IRQ's mask bit as found, in its place
    InterruptHandler vector;
    bool settingsSaved;
    uint8_t otherMcr[comPortCount + 1];
    bool sharedPortSaved[comPortCount + 1];
};

struct ComPort {
    PortEntry portTable[comPortCount + 1];  // ports 1-8
    uint8_t currentPort;
    uint16_t currentIrq;
    uint16_t base;
    uint32_t speed;
    bool portOpen;
    UartType uartType;
    bool flowControl;
    bool rtsRaised;
    char parity;
    uint16_t dataBits, stopBits;
    bool setUpRan;
    SavedUartState saved;
    ComSendWatch sendWatch;
    bool watching;           // the send watch runs: its bytes are not watched
    int32_t sendWaitBegan;   // the clock when the waiting byte began to wait
    // The receive ring; the handler moves only rxHead, the reader only
    // rxTail. Interrupts arrive only where the program touches the PC (a
    // port access, a key test, the clock), never inside a plain store, so
    // each change of these is indivisible as on a single processor.
    uint8_t rxBuffer[rxSize];
    uint16_t rxHead, rxTail;
    int16_t rxCount;
};
extern ComPort com;

inline uint8_t comRead(uint16_t reg) { return portIn(com.base + reg); }
inline void comWrite(uint16_t reg, uint8_t value) { portOut(com.base + reg, value); }
uint16_t comMaskPort();  // 21h or A1h for the current IRQ
uint8_t comMaskBit();    // the current IRQ's bit in it
