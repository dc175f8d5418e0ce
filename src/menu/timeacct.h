// The caller's time: whole minutes left of the allowance and minutes on
// line, from the drop file's allowance, logon time and extra time.
#pragma once

#include <cstdint>

#include "base/text.h"

int32_t minutesLeft();
int16_t minutesOn();
// "You have been on N minutes with M remaining."
Text255 timeLineText();
// The time line through the door output.
void showTimeLine();
