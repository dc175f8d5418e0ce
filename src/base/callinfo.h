// The call record: everything the program knows about the caller and the
// connection, read once at start-up from the host's drop file, or local
// defaults that let the sysop use the menu at the console; and what the
// program found where it was started.
#pragma once

#include <cstdint>

#include "base/text.h"

struct CallInfo {
    int16_t callerNumber;       // line 1; -1 without a drop file (no status line then)
    Text<30> userName;          // line 2
    Text<14> line3;             // stored, not used
    Text<30> firstName;         // line 4
    int32_t baudRate;           // line 5; 0 = no caller on the line
    uint8_t comPort;            // line 6; the caller's serial port, 1 unless given
    int16_t line7;              // stored, not used
    int32_t line8;              // stored, not used
    Text255 hostPath;           // line 9, ends in a backslash; empty without a drop file
    bool ansiEnabled;           // line 10
    int16_t securityLevel;      // line 11
    int16_t line12, line13;     // stored, not used
    int32_t timeLimitMinutes;   // line 14
    int32_t logonSeconds;       // line 15: seconds since midnight when the call began
    int32_t extraTimeSeconds;   // line 16
    bool useConnectSpeed;       // line 19
    int32_t portSpeed;          // line 20
    bool goodbyeWaitSlowOnly;   // line 21
    int32_t line29, line30;     // stored, not used
    bool ripEnabled;            // line 34, any letter case
    bool localLogin;            // no caller on the line
    // Output and input also go through the serial port. Cleared for a
    // moment to write to the local screen only, and always set back.
    bool remoteActive;
};
extern CallInfo callInfo;

// The speed handed to the port set-up: the connect speed or the port
// speed, as an unsigned 16-bit number.
uint16_t portSpeedForCall();

struct StartupState {
    Text255 currentDirectory;  // as found at start, always ending in a backslash
    bool goodbyeAllowed;       // the Goodbye command may be offered
};
extern StartupState startup;

// The call record and the start-up findings as at program start: no caller
// on the line (a local login until a drop file says otherwise), port 1.
void resetCallInfo();
