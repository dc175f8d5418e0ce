// The call notes: what the start of a call finds worth telling the sysop
// about the call record read, for the program log and the check.
#include "program/call_notes.h"

#include <cstdio>
#include <cstring>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "platform/lines/line_settings.h"
#include "platform/pc.h"
#include "platform/settings/values.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"

int callNotes(bool dropFileRead, CallNote* notes, int capacity) {
    int count = 0;
    auto add = [&](bool isTrap, const char* format, auto... args) {
        if (count == capacity) return;
        std::snprintf(notes[count].text, sizeof notes[count].text, format, args...);
        notes[count++].trap = isTrap;
    };
    const Text255& drop = chosenExtension.dropFileName;
    DropFigure figures[8];
    // A file with LF line ends reads as one long line: its own note says so,
    // and its figures mean nothing.
    bool oneLongLine = chosenExtension.dropFormat == mossgateDropFile && linesEndingInLfAlone(drop) > 0;
    int odd = dropFileRead && !oneLongLine ? oddDropFigures(figures, 8) : 0;
    Text255 speedWritten("0");
    for (int i = 0; i < odd; i++) {
        const DropFigure& f = figures[i];
        bool speed = !std::strcmp(f.field, "the speed") || !std::strcmp(f.field, "the port speed");
        if (speed && f.noNumber) speedWritten = f.written;
        // A wrapped speed the card runs at all the same is no trap (115200),
        // nor a speed that is no number: a local call, or 115200 for the others.
        bool harmless = f.line == 1 || (speed && f.noNumber) ||
                        (speed && ComLineRate(static_cast<uint16_t>(f.taken)) ==
                                      static_cast<uint32_t>(parseNumber(f.written)));
        add(!harmless, "%s", dropFigureText(drop, f).c_str());
    }
    // A drop file that cannot serve a call is a set-up mistake of its own.
    if (!callInfo.localLogin || !dropFindings.problem.empty()) return count;
    char why[300];  // room for a drop file's whole path
    if (!dropFileRead) std::snprintf(why, sizeof why, "no %s", drop.c_str());
    else if (chosenExtension.dropFormat == door32DropFile) std::snprintf(why, sizeof why, "comm type 0 in %s", drop.c_str());
    else if (chosenExtension.dropFormat == doorSysDropFile) std::snprintf(why, sizeof why, "COM0: in %s", drop.c_str());
    else if (speedWritten == Text255("0")) std::snprintf(why, sizeof why, "speed 0 in %s", drop.c_str());
    else std::snprintf(why, sizeof why, "speed \"%s\" in %s", speedWritten.c_str(), drop.c_str());
    // The call's port's line, else any: a local call uses none of them.
    int com = callInfo.comPort;
    for (int other = 1; !lineSettingGiven(com) && other <= 4; other++)
        if (lineSettingGiven(other)) com = other;
    if (lineSettingGiven(com))
        add(true, "a local call (%s) while %s is set: its line is not used, and a caller on it gets nothing", why,
            settingName(lineSetting(com)));
    const char* console = settingGiven(Setting::console);
    if (console && !std::strcmp(console, "none"))
        add(true,
            "a local call (%s) with no local console (RORIDAVO_CONSOLE=none): no one can answer the menu, and the "
            "call ends after three minutes without a key",
            why);
    return count;
}
