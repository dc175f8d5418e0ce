// The status line and banner. Only the graphics-adapter test is in place;
// drawing the line and the banner is not built yet and does nothing.
#include "screens/statusline.h"

#include "platform/pc.h"

bool hasGraphicsAdapter() {
    int driver = 0, mode = 0;
    detectGraphics(&driver, &mode);
    return driver != -2 && mode != -2;
}

void drawStatusLine() {}
void showBanner() {}
bool statusLineShown() { return false; }
