// The lines of the four serial cards, as RORIDAVO_COM1 ... RORIDAVO_COM4
// name them:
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

#include "platform/hardware/uart.h"

// Fits the four cards from the environment and connects their lines,
// waiting for the callers of listen lines and dialling connect lines. Call
// once, after the machine is installed. Problems are reported on the
// terminal and leave that port without a carrier.
void serialHardwareInstall();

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
