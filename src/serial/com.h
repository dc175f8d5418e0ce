// The serial port driver for the caller's line: port tables, UART detection
// and opening, the interrupt handler and its receive ring with RTS flow
// control, polled transmission with CTS flow control, DTR, and the closing
// that gives the port back to the host as it was found, DTR raised.
#pragma once

#include <cstdint>

#include "base/text.h"

enum UartType : uint8_t { uartNone, uart8250, uart16450, uart16550 };

void ComInit();
// The IRQs the host can name: ports 1-7, in port order.
constexpr int comHostIrqCount = 7;
void ComSetUp(uint8_t port, uint16_t speed, const uint8_t* hostIrqs);
void ComSetSpeed(uint16_t speed);
void ComRaiseRts();
bool ComCharReady();
uint8_t ComReadChar();
void ComPurgeInput();
void ComPurgeOutput();
void ComSendString(const Text255& s);
void ComSendBlock(const uint8_t* bytes, int16_t count);
bool ComWaitCts(int16_t polls);
void ComCtsStall();
void ComSetDtr(uint8_t state);
void ComPulseDtr();
void ComClose();
// Whether ComSetUp ran for this call (the port then is closed at the end).
bool ComSetUpRan();
// The receive ring's write position; 0 right after a purge.
uint16_t ComRxHead();
