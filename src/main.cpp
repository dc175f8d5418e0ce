// The program as the sysop runs it: the real terminal, clock and files.
#include "callcontrol/startup.h"
#include "platform/host_machine.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    hostInstall();
    roridavoMain(argc, argv);
    halt(0);
}
