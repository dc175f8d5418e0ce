// Display files (the screens themselves come with the host records).
#include "screens/display.h"

DisplayState display;
