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
bool comSetUpRan() { return setUpRan; }
