// The hang-up. Not built yet (it needs the serial driver): it does nothing.
#include "doorio/hangup.h"

void hangUp() {}
