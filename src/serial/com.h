// The serial port driver for the caller's line: port tables, UART detection
// and opening, the interrupt handler and its receive ring with RTS flow
// control, polled transmission with CTS flow control, DTR, and the closing
// that gives the port back to the host as it was found, DTR raised.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

enum UartType : uint8_t { uartNone, uart8250, uart16450, uart16550 };

void ComInit();
void ComSetUp();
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
bool comSetUpRan();
// The receive ring's write position; 0 right after a purge.
uint16_t comRxHead();
