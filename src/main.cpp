// The program as the sysop runs it: the real terminal, clock and files, and
// the serial cards with the caller lines the environment names.
#include "platform/hardware/serial_hw.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_settings.h"
#include "platform/pc.h"
#include "startup/startup.h"

namespace {
// Runs after the program's own shutdown routine has closed the port: the
// lines go back to the host (an inherited caller stays connected).
void releaseCallerLines() { serialHardwareRelease(); }
}  // namespace

int main(int argc, char** argv) {
    hostInstall();
    serialHardwareInstall();
    setExitRoutine(releaseCallerLines);
    roridavoMain(argc, argv);
    halt(0);
}
