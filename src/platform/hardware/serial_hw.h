// The PC's serial hardware: four serial cards at 3F8h, 2F8h, 3E8h and 2E8h
// (COM1-COM4) on IRQs 4, 3, 4 and 3, each with what hangs on its line. A
// port with nothing attached has no carrier.
#pragma once

#include <cstdint>

#include "platform/hardware/line_side.h"
#include "platform/hardware/uart.h"

// Gives the lines back at the end of the run: queued output goes out,
// serial devices get their settings back, inherited connections stay open.
// Runs by itself at process exit too; a second call does nothing.
void serialHardwareRelease();

// ---------------------------------------------------------------------------
// For tests and the simulated machine.

// No cards (hardwareReset, ports.h, resets the rest of the PC's hardware
// with them).
void serialHardwareReset();
// Fits a card at COM n (1-4) with a line the caller keeps (nullptr: nothing
// attached). irq 0 means the COM number's own. The card watches its line
// through the idle wait of the machine installed now.
void serialCardFit(int com, LineSide* line, UartKind kind = UartKind::uart16550, int irq = 0);
// Fits a card as serialCardFit does with a line made for it (nullptr:
// nothing attached); the card owns the line and deletes it at the next reset.
void serialCardFitOwned(int com, LineSide* line, UartKind kind, int irq);
// Takes the card out: its ports read FFh.
void serialCardRemove(int com);

// ---------------------------------------------------------------------------
// The port bus (ports.cpp): whether a card answers the port, and the access.

bool serialPortRead(uint16_t port, uint8_t* value, bool* quiet);
bool serialPortWrite(uint16_t port, uint8_t value);
// The two accesses a sending program makes for every byte, answered from
// the card's own state when nothing else can happen on them (see
// Uart::quietStatusRead and Uart::plainSend); false: take the general way.
bool serialQuietStatusRead(uint16_t port, uint8_t* value);
bool serialPlainSend(uint16_t port, uint8_t value);
// Uart::quietSendRun on the card at base, when its THR-empty interrupt is
// off (so no byte can change its interrupt output); 0 otherwise.
int serialQuietSendRun(uint16_t base, int msrReads, uint8_t msrBits, const uint8_t* bytes, int count);
// Whether serialQuietSendRun would take the next byte now.
bool serialQuietSendReady(uint16_t base, int msrReads, uint8_t msrBits);
