// DOS character output, date, time and version. The date and time come
// from the machine's clock; character output goes through the ANSI console
// driver to the screen and makes DOS's Ctrl-C check.
#include <initializer_list>

#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/dos/screen.h"

namespace {
// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t clockRead() {
    platformTouch();
    platformReadClock();
    int64_t now = platformTouchMs();
    platformClockRead(now);
    return now;
}
}  // namespace

void dosPutChar(uint8_t ch) {
    platformTouch();  // the one entry dosPutCharTouches counts
    // DOS looks for a Ctrl-C at the keyboard on every character it writes;
    // finding one, it echoes ^C and runs its break handling, which ends
    // the program.
    if (keyboardPeekCode() == 3) {
        uint8_t code, scan;
        keyboardPop(&code, &scan);
        for (uint8_t c : {'^', 'C', '\r', '\n'}) screenDosPut(screenModel(), c);
        halt(255);
    }
    screenDosPut(screenModel(), ch);
    platformActivity();
}

void dosPutRun(const uint8_t* chars, int count) {
    while (count > 0) {
        // No input comes in between the run's entries, so the Ctrl-C check
        // of each finds what the first finds; the entry that reads the clock
        // goes the ordinary way.
        bool quiet = platformRunsAllowed && !platformRequestWaiting && !platformPendingSignal && keyboardPeekCode() != 3;
        int n = quiet ? platformTouchesLeft - 1 : 0;
        if (n > count) n = count;
        if (n <= 0) {
            dosPutChar(*chars);
            n = 1;
        } else {
            platformTouchesLeft -= n;
            platformRunBytes += static_cast<uint64_t>(n);
            screenDosPutRun(screenModel(), chars, n);
            platformActivity();
        }
        chars += n;
        count -= n;
    }
}

DosDate dosGetDate() {
    int64_t days = floorDiv(clockRead(), 86400000);
    DosDate d{};
    int y, m, dd;
    civilFromDays(days, &y, &m, &dd);
    d.year = static_cast<uint16_t>(y);
    d.month = static_cast<uint8_t>(m);
    d.day = static_cast<uint8_t>(dd);
    d.weekday = static_cast<uint8_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return d;
}

DosTime dosGetTime() {
    int64_t ms = clockRead();
    int64_t inDay = ms - floorDiv(ms, 86400000) * 86400000;
    DosTime t{};
    t.hour = static_cast<uint8_t>(inDay / 3600000);
    t.minute = static_cast<uint8_t>(inDay / 60000 % 60);
    t.second = static_cast<uint8_t>(inDay / 1000 % 60);
    t.hundredths = static_cast<uint8_t>(inDay / 10 % 100);
    return t;
}

uint16_t dosVersion() { return machine()->dosVersion(); }
