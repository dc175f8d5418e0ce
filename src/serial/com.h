// The serial port driver for the caller's line.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

void ComInit();
void ComSetUp();
void ComPurgeInput();
void ComPurgeOutput();
void ComClose();
bool ComCharReady();
uint8_t ComReadChar();
void ComSendString(const Text255& s);
// Whether ComSetUp ran for this call (the port then is closed at the end).
bool comSetUpRan();
