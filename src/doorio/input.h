// Every key the program waits for, from the caller or the local keyboard:
// the inactivity warning at two minutes and the cut-off at three, the
// carrier watch, and the sysop's two hot keys.
#pragma once

#include <cstdint>

#include "base/text.h"

// BIOS scan codes of the sysop keys.
constexpr uint8_t scanShiftF1 = 84;  // send the caller back to the host
constexpr uint8_t scanShiftF9 = 92;  // hang up

uint8_t waitKey();
// Waits for a key among the allowed letters (either case); returns it
// upper-cased. Nothing is echoed.
char waitForOneOf(const Text255& allowed);
void flushInput();
// The serial driver's send watch (ComSetSendWatch): while a byte waits for
// the caller's line, the carrier watch and the inactivity cut-off go on as
// in a key wait, so a caller who reads nothing for three minutes is cut
// off and a lost carrier ends the call at once. A slow reader is never cut
// off: each byte's wait begins afresh. In the transmitter's wait (flow
// control given up, a line that takes no byte for more than a few
// character times) the sysop keys act too, as in a key wait; other local
// keys are held for the next read.
void watchSendWait(int32_t waitBegan, bool forTransmitter);
// The local keyboard with the keys the send watch held: whether a key
// waits, and the next one (0, then the scan code, for an extended key).
bool localKeyWaiting();
uint8_t readLocalKey();
// A caller's key: a received character, or 0 at once when none is
// waiting. A terminal's control sequence (Esc [ or Esc O and the
// sequence's own bytes: cursor, editing and function keys) is taken whole
// and gives 0; after an Esc the rest of a sequence is waited for a moment
// on the machine's clock. An Esc that nothing follows in that time is the
// Esc key, and so is an Esc that any other byte follows: that byte is the
// next key.
uint8_t readPortChar();
