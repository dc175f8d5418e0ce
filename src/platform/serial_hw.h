// The PC's serial hardware: four serial cards at 3F8h, 2F8h, 3E8h and 2E8h
// (COM1-COM4) on IRQs 4, 3, 4 and 3, each with what hangs on its line.
// RORIDAVO_COM1 ... RORIDAVO_COM4 name the lines:
//
//   listen:[HOST:]PORT   answer one TCP call there (127.0.0.1 when no host)
//                        before the program starts
//   connect:HOST:PORT    dial a TCP address before the program starts
//   fd:N                 a connected socket or terminal inherited as
//                        descriptor N (a BBS handing over its caller)
//   tty:PATH             a modem on a real serial device
//
// followed by options after commas: raw (no telnet on a socket), telnet
// (telnet on an inherited descriptor that is no socket), uart=8250|16450|16550
// (default 16550), irq=N (default: the COM number's own). A port left unset
// has a card with nothing attached: no carrier.
#pragma once

#include <cstdint>

#include "platform/line_side.h"
#include "platform/uart.h"

// Fits the four cards from the environment and connects their lines,
// waiting for the callers of listen lines and dialling connect lines. Call
// once, after the machine is installed. Problems are reported on the
// terminal and leave that port without a carrier.
void serialHardwareInstall();
// Gives the lines back at the end of the run: queued output goes out,
// serial devices get their settings back, inherited connections stay open.
// Runs by itself at process exit too; a second call does nothing.
void serialHardwareRelease();

// ---------------------------------------------------------------------------
// For tests and the simulated machine.

// No cards, the interrupt controllers and vectors at power-on.
void serialHardwareReset();
// Fits a card at COM n (1-4) with a line the caller keeps (nullptr: nothing
// attached). irq 0 means the COM number's own. The card watches its line
// through the idle wait of the machine installed now.
void serialCardFit(int com, LineSide* line, UartKind kind = UartKind::uart16550, int irq = 0);
// Takes the card out: its ports read FFh.
void serialCardRemove(int com);

// A line setting as the environment gives it.
struct LineSetting {
    enum Kind { none, listen, connect, inherited, tty } kind = none;
    char host[128] = "";
    char port[16] = "";
    int fd = -1;
    char path[256] = "";
    int telnet = -1;  // -1 as the kind has it, 0 raw, 1 telnet
    UartKind uart = UartKind::uart16550;
    int irq = 0;
};
// Parses one setting. False with the reason in error when it is not one.
bool parseLineSetting(const char* text, LineSetting* out, char* error, int errorSize);

// ---------------------------------------------------------------------------
// The port bus (ports.cpp): whether a card answers the port, and the access.

bool serialPortRead(uint16_t port, uint8_t* value, bool* quiet);
bool serialPortWrite(uint16_t port, uint8_t value);
