// Hanging up the caller's modem: DTR first, then the escape sequence and
// the Hayes "ATH" if the modem keeps the line.
#pragma once

void hangUp();
