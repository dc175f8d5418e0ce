// The serial driver. Not built yet: the port is never opened and nothing
// is ever received.
#include "serial/com.h"

namespace {
bool setUpRan = false;
}

void ComInit() { setUpRan = false; }
void ComSetUp() { setUpRan = true; }
void ComPurgeInput() {}
void ComPurgeOutput() {}
void ComClose() {}
bool ComCharReady() { return false; }
uint8_t ComReadChar() { return 0; }
void ComSendString(const Text255&) {}
bool comSetUpRan() { return setUpRan; }
