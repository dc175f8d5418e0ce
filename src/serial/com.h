// The serial port driver for the caller's line: port tables, UART detection
// and opening, the interrupt handler and its receive ring with RTS flow
// control, polled transmission with CTS flow control, DTR, and the closing
// that gives the port back to the host as it was found, DTR raised.
//
// There is one open port at most. The driver knows nothing of the call:
// start-up hands it the port number, the speed and the host's IRQ table.
// Every entry point below is spelled Com...; all of them run in the
// foreground except ComIsr, which the platform calls on the port's IRQ.
#pragma once

#include <cstdint>

#include "base/text.h"

enum UartType : uint8_t { uartNone, uart8250, uart16450, uart16550 };

// The IRQs the host can name: ports 1-7, in port order.
constexpr int comHostIrqCount = 7;

// Puts the driver in its state at program start, touching no hardware: the
// port closed, no UART type, nothing saved, the default IRQs 4, 3, 4, 3 for
// COM1-COM4 (0 for ports 5-8), ComSetUp not yet run. Start-up calls it
// before anything else of the driver.
void ComInit();
// Opens the caller's port once per call: port 1-8, the speed as the caller's
// line runs (the low 16 bits of the call's speed), and hostIrqs, the IRQ
// lines of ports 1-7 from the host's node record, or null to keep the
// defaults. Sets 8 data bits, no parity, 1 stop bit and RTS/CTS flow
// control, empties the receive ring, opens the port with ComSetSpeed,
// raises RTS, purges both ways and writes one line on the local screen
// naming the UART found ("8250", "16450" or "16550"). A port without a UART
// address (5-8, or any other number) is not opened: the local line says so,
// and nothing is read or written at any port for it. Never fails.
void ComSetUp(uint8_t port, uint16_t speed, const uint8_t* hostIrqs);
// Closes the port if it is open and opens it again at the speed (110, 300,
// 1200, 2400, 4800, 9600, 19200, 38400 or 57600 bits per second; any other
// value runs the line at 115200), with the line settings of ComSetUp. An
// opening with nothing saved first saves the port's state as found, for
// ComClose; the UART type is detected again; both ways are purged after.
void ComSetSpeed(uint16_t speed);
// The bits per second a line opened at the speed runs at: 115200 divided by
// the divisor ComSetSpeed programs for it.
uint32_t ComLineRate(uint16_t speed);
// Sets RTS in the modem control register while flow control is on; does
// nothing once flow control has been given up (see ComCtsStall).
void ComRaiseRts();

// The interrupt handler on the port's vector, installed by the opening.
// It serves every source the UART has pending, moving received characters
// into the 4096-byte receive ring; a character that finds the ring full is
// dropped. While flow control is on, it drops RTS when the ring holds 3995
// or more. Then it acknowledges the interrupt at the 8259 (at both for IRQ
// 8-15).
void ComIsr();
// Whether at least one received character waits in the ring.
bool ComCharReady();
// Takes the oldest waiting character out of the ring and, while flow
// control is on, raises RTS again once no more than 3595 are left. Only after ComCharReady said true: it
// does not test for an empty ring itself.
uint8_t ComReadChar();
// How many received characters wait in the ring.
uint16_t ComCharsWaiting();
// A waiting character, left in the ring: the oldest, or the one that many
// places behind it. Only while more than ahead wait (ComCharsWaiting).
uint8_t ComPeekChar(uint16_t ahead = 0);
// Discards every waiting character and raises RTS.
void ComPurgeInput();
// Turns the UART's transmitter-empty interrupt off. Output is never queued,
// so there is nothing else to discard.
void ComPurgeOutput();
// The ring's write position: 0 right after ComPurgeInput, other than 0 as
// soon as a character has been stored since (back at 0 only after another
// 4096). The hang-up reads it to see whether the modem answered.
uint16_t ComRxHead();

// Sends the characters of the text in order, through ComSendBlock; an
// empty text sends nothing.
void ComSendString(const Text255& s);
// Sends count bytes in order, each as soon as the transmit holding register
// is empty; count below 1 sends nothing. While flow control is on, a byte
// that finds CTS low waits for it with ComWaitCts(250), up to 5 s, then
// with ComCtsStall. Neither wait has an end of its own: the send watch
// (below) is what ends them.
void ComSendBlock(const uint8_t* bytes, int16_t count);
// Sends the first bytes of a run as ComSendBlock would send each, after the
// caller's carrier read of MSR at carrierBase (0: no such read). It sends
// only while no byte would wait or find anything new, and the caller makes
// touchesAfter platform entries of its own after each (see portSendRun).
// Returns how many went; the caller sends the next one the ordinary way,
// with its carrier check.
int16_t ComSendRun(const uint8_t* bytes, int16_t count, uint16_t carrierBase, int touchesAfter);
// The door's watch over a byte that cannot go out. It is called on every
// poll of the wait for CTS. Once flow control is off, it is also called on
// every poll of the wait for the transmitter, when the line has taken no
// byte for more than four character times. (A network line that cannot
// take a byte keeps the transmitter busy; a shorter wait is a line with bit
// times taking bytes at its pace.) It gets the clock's seconds since
// midnight when the byte began to wait, and whether this is the
// transmitter wait: the local keys are then the door's, while the CTS
// stall's are its own. The door ends the call from there (carrier lost, a
// caller who has read nothing for three minutes, or a sysop key). Bytes
// the watch itself sends (a hang-up's modem commands) wait for the
// transmitter only, unwatched. ComInit removes it; null: no watch.
using ComSendWatch = void (*)(int32_t waitBegan, bool forTransmitter);
void ComSetSendWatch(ComSendWatch watch);
// Polls CTS up to polls times, each poll followed by a 20 ms delay (the one
// that sees CTS too), and tells whether CTS was seen: a call takes 20 ms
// per poll made, at most polls × 20 ms.
bool ComWaitCts(int16_t polls);
// The open-ended wait for a CTS that stays low: ComWaitCts for 1 s more,
// then in 100 ms steps. When CTS comes, flow control stays on. When a key
// waits at the local keyboard or a character from the caller waits in the
// ring, flow control is off for the rest of the run (no CTS waits, no RTS
// changes) and the waiting local keys are discarded. Does nothing while
// flow control is off.
void ComCtsStall();
// State 1 raises DTR, state 0 drops it; any other value writes the modem
// control register back unchanged. The other bits keep their state.
void ComSetDtr(uint8_t state);
// Drops DTR for 500 ms and raises it again (the hang-up's first try).
void ComPulseDtr();
// Closes the port if it is open and puts back what the opening changed:
// the IRQ's mask bit, the interrupt vector, the FIFOs off on a 16550, the
// other ports on the same IRQ, and the UART's registers and divisor as
// found. DTR alone is left raised, so that the caller stays on line for
// the host. A closed port is not touched: a second close does nothing.
void ComClose();
// Whether ComSetUp ran in this call (the shutdown routine then purges and
// closes the port).
bool ComSetUpRan();
