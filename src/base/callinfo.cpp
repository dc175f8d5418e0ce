// The call record and the start-up findings, shared by every layer above.
#include "base/callinfo.h"

CallInfo callInfo;
StartupState startup;

void resetCallInfo() {
    callInfo = CallInfo{};
    callInfo.comPort = 1;
    callInfo.localLogin = true;
    startup = StartupState{};
}

uint16_t portSpeedForCall() {
    return static_cast<uint16_t>(callInfo.useConnectSpeed ? callInfo.baudRate : callInfo.portSpeed);
}
