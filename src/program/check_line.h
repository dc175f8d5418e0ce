// The check's section on the caller's line: what hangs on the call's port
// and whether the driver would hear it.
#pragma once

void reportLine();
