// The serial port driver for the caller's line.
#pragma once

void ComInit();
void ComSetUp();
void ComPurgeInput();
void ComPurgeOutput();
void ComClose();
bool ComCharReady();
// Whether ComSetUp ran for this call (the port then is closed at the end).
bool comSetUpRan();
