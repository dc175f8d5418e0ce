// The check's sections on the menu file and the screens: the entries and
// who sees them, the menu screen of each level that matters, and the
// goodbye and time-up screens.
#pragma once

// Each check starts with no display file looked at.
void screenChecksStart();
// False when the menu file cannot be opened (a call then ends at once).
bool reportMenuFile();
void reportLevels();
void reportEndScreens();
