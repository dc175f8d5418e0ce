// The call record and the start-up findings, shared by every layer above.
#include "base/callinfo.h"

CallInfo callInfo = [] {
    CallInfo c{};
    c.comPort = 1;
    return c;
}();

StartupState startup;

uint16_t portSpeedForCall() {
    return static_cast<uint16_t>(callInfo.useConnectSpeed ? callInfo.baudRate : callInfo.portSpeed);
}
