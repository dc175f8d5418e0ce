// The check of the caller's line: the RORIDAVO_COMn setting of the call's
// port, a line the drop file hands over, the card's IRQ against the node
// file's, and a listening line's TCP port.
#include "program/check_line.h"

#include <unistd.h>

#include <cstdio>

#include "base/callinfo.h"
#include "bbs/nodefile.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "platform/lines/line_settings.h"
#include "platform/lines/line_tcp.h"
#include "platform/pc.h"
#include "platform/settings/values.h"
#include "program/check_report.h"
#include "serial/com.h"
#include "startup/startup.h"

namespace {

const char* uartName(UartKind kind) {
    switch (kind) {
    case UartKind::uart8250: return "8250";
    case UartKind::uart16450: return "16450";
    default: return "16550";
    }
}

// A listening line needs its TCP port free: bound for a moment and let go
// again at once (no caller is answered).
void checkListenPort(const LineSetting& setting) {
    char error[300];
    int fd = tcpListen(setting.host, setting.port, error, sizeof error);
    if (fd < 0) trap("the line cannot listen: %s", error);
    else close(fd);
}

// The node file's IRQ for the port must be the card's.
void checkDriverHearsCard(int com, int cardIrq) {
    int driverIrq = nodeFile.loaded ? nodeFile.irqLines[com - 1] : comIrqLine(com);
    if (driverIrq != cardIrq)
        trap("the node file gives COM%d IRQ %d but its card is on IRQ %d: the driver would never hear the caller",
             com, driverIrq, cardIrq);
}

// What a utf8 or boxes=ascii line does with the PC's characters for this
// caller.
void reportCharset(const LineSetting& setting) {
    if (!setting.utf8 && !setting.utf8Auto && !setting.asciiBoxes) return;
    if (callInfo.ripEnabled) {
        sayAs("", "%s: not for this caller, whose terminal draws RIP: CP437 goes as it is",
              setting.utf8 ? "utf8" : setting.utf8Auto ? "utf8=auto" : "boxes=ascii");
        return;
    }
    if (setting.utf8)
        sayAs("", "utf8: the PC's characters go to the caller in UTF-8, and come back as CP437");
    else if (setting.utf8Auto)
        sayAs("", "utf8=auto: UTF-8 if the caller's terminal reads it (telnet CHARSET, else on a terminal the "
                  "session's locale, else its cursor reports), else CP437");
    if (setting.asciiBoxes) sayAs("", "boxes=ascii: line, box and block characters go as + - | = #");
}

// A line the drop file hands over exists only while the BBS runs the door:
// a check by hand finds the descriptor closed, which is no trap.
void reportHandedLine(int com, const char* name, const char* value) {
    sayAs("Line:", "COM%d: descriptor %d, the caller's %s, handed over by %s (line 2)", com, dropFindings.handedLine,
          dropFindings.handedSerial ? "serial device" : "socket, telnet negotiated by the BBS",
          chosenExtension.dropFileName.c_str());
    LineSetting setting;
    char error[300];
    if (value && *value && parseLineSetting(value, &setting, error, sizeof error) &&
        setting.kind != LineSetting::none)
        trap("%s=\"%s\" names a line of its own: a call ends before it starts (unset it, or give options alone)",
             name, value);
    else if (value && *value) {
        sayAs("", "with the options of %s=%s", name, value);
        reportCharset(setting);
    }
    checkDriverHearsCard(com, value && *value && setting.irq ? setting.irq : comIrqLine(com));
}

// What hangs on the caller's port, and whether the driver would hear it.
// Options alone serve only the line a drop file hands over; on any other
// port a call ends before it starts.
void checkOptionsAlone() {
    for (int com = 1; com <= 4; com++) {
        const char* value = lineSettingGiven(com);
        LineSetting setting;
        char error[300];
        bool handed = dropFindings.handedLine >= 0 && !callInfo.localLogin && com == callInfo.comPort;
        if (value && !handed && parseLineSetting(value, &setting, error, sizeof error) &&
            setting.kind == LineSetting::none)
            trap("RORIDAVO_COM%d=\"%s\" gives options alone, but no drop file hands over a line on COM%d: a call "
                 "ends before it starts",
                 com, value, com);
    }
}

}  // namespace

void reportLine() {
    checkOptionsAlone();
    int com = callInfo.comPort;
    char name[16];
    std::snprintf(name, sizeof name, "RORIDAVO_COM%d", com);
    const char* value = lineSettingGiven(com);
    if (callInfo.localLogin) {
        sayAs("Line:", "none (a local login)");  // a line set for it is a trap of the caller's
        return;
    }
    if (dropFindings.handedLine >= 0) {
        reportHandedLine(com, name, value);
        return;
    }
    if (comBaseAddress(com) == 0) {
        trap("COM%d has no UART address (ports 1-4 have one): the line is not opened and the call goes back to "
             "the host at once",
             com);
        return;
    }
    if (!value || !*value) {
        trap("%s is not set: nothing hangs on COM%d's line, so there is no carrier and the call goes back to "
             "the host at once",
             name, com);
        return;
    }
    LineSetting setting;
    char error[300];
    if (!parseLineSetting(value, &setting, error, sizeof error)) {
        sayAs("Line:", "COM%d: %s=\"%s\" is wrong (see the settings)", com, name, value);
        return;
    }
    int cardIrq = setting.irq ? setting.irq : comIrqLine(com);
    int driverIrq = nodeFile.loaded ? nodeFile.irqLines[com - 1] : comIrqLine(com);
    sayAs("Line:", "COM%d: %s=%s, a %s on IRQ %d; the driver listens on IRQ %d", com, name, value,
          uartName(setting.uart), cardIrq, driverIrq);
    reportCharset(setting);
    if (setting.kind == LineSetting::listen) checkListenPort(setting);
    checkDriverHearsCard(com, cardIrq);
}
