// The sysop's status line on screen row 25 and the start-up banner.
#pragma once

bool hasGraphicsAdapter();
void drawStatusLine();
void showBanner();
// Whether the status line was drawn (row 25 then belongs to it).
bool statusLineShown();
