// Display files. Not built yet: no display file is ever found, so the
// built-in menu is shown and the goodbye and time-up screens are skipped.
#include "screens/display.h"

DisplayState display;

bool showDisplayFile(const Text255&) {
    display.ripScreenSent = false;
    return false;
}

void ripReset() {}

int32_t displayTimeEstimate(const Text255&) { return 0; }
