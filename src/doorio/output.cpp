// The door output. Until the menu dialogue is built, text goes to the
// local screen only, character by character through DOS.
#include "doorio/output.h"

#include "platform/pc.h"

DoorOutput doorOutput;

void doorWrite(const Text255& text) {
    for (int i = 0; i < text.length(); i++) dosPutChar(static_cast<uint8_t>(text[i]));
}

void doorWriteLine(const Text255& text) {
    Text255 line = text;
    line += "\r\n";
    doorWrite(line);
}

void doorNewLine() { doorWriteLine(Text255()); }
