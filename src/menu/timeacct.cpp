// Time accounting in signed 32-bit seconds. Division truncates toward zero,
// so the call ends only once the allowance is overrun by a full minute.
// The time line shows the figures as they are, minus sign and all: -1
// minutes on at the very second of the logon, -1 left two minutes past the
// allowance.
#include "menu/timeacct.h"

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/helpers.h"
#include "doorio/output.h"

namespace {
// The drop file may hold any 32-bit values: sums wrap around in 32 bits
// as the machine's registers do, instead of overflowing.
int32_t wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A logon time at most this far ahead of our clock is the host's clock
// running a little ahead of ours, not a call that has passed midnight
// (which would have lasted almost a day): it counts as the logon moment.
constexpr int32_t hostClockAheadSeconds = 5 * 60;

// Seconds on line since the logon; a logon "after" now has passed midnight.
int64_t secondsOn() {
    int32_t now = secondsSinceMidnight();
    int64_t ahead = int64_t(callInfo.logonSeconds) - now;
    return ahead > 0 && ahead <= hostClockAheadSeconds ? 0 : secondsBetween(callInfo.logonSeconds, now);
}
}  // namespace

int32_t minutesLeft() {
    int32_t r = wrapped(wrapped(int64_t(callInfo.timeLimitMinutes) * 60) + int64_t(callInfo.extraTimeSeconds) -
                        secondsOn());
    return (r / 3600) * 60 + (r % 3600) / 60 + 1;
}

int16_t minutesOn() {
    int32_t extraMinutes = callInfo.extraTimeSeconds / 60;
    return static_cast<int16_t>(wrapped(int64_t(callInfo.timeLimitMinutes) - minutesLeft() + extraMinutes));
}

Text255 timeLineText() {
    int16_t on = minutesOn();
    int32_t left = minutesLeft();
    Text255 line("You have been on ");
    line += numberText(on);
    line += on == 1 ? " minute with " : " minutes with ";
    line += numberText(left);
    line += " remaining.";
    return line;
}

void showTimeLine() { doorWriteLine(timeLineText()); }
