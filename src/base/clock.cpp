// The clock: DOS's time of day in whole seconds.
#include "base/clock.h"

#include <cstdlib>
#include <initializer_list>

#include "base/helpers.h"
#include "platform/pc.h"

namespace {
constexpr int32_t secondsPerDay = 86400;

// Each field as two digits at least, with the separator between them.
Text255 twoDigitFields(std::initializer_list<int> fields, char separator) {
    Text255 text;
    for (int field : fields) {
        // The separator goes in front of every field but the first; numberText gives at least one
        // digit, so text is empty only before the first field.
        if (!text.empty()) text += separator;
        text += twoDigits(numberText(field));
    }
    return text;
}
}  // namespace

int32_t secondsSinceMidnight() { return hundredthsSinceMidnight() / 100; }

int32_t hundredthsSinceMidnight() {
    DosTime t = dosGetTime();
    return (t.hour * 3600 + t.minute * 60 + t.second) * 100 + t.hundredths;
}

int32_t hundredthsBetween(int32_t start, int32_t now) {
    // A smaller now means midnight has passed once: from 8639999 (23:59:59.99) to 200 gives 200 +
    // 8640000 - 8639999 = 201.
    return now < start ? now + secondsPerDay * 100 - start : now - start;
}

int64_t secondsBetween(int32_t start, int32_t now) {
    return now < start ? int64_t(now) + secondsPerDay - start : int64_t(now) - start;
}

int64_t secondsSince(int32_t start) { return secondsBetween(start, secondsSinceMidnight()); }

// The largest limit, 65535, is below the 86400 seconds of a day, so it can be reached before the
// count starts again from 0.
bool elapsedAtLeast(int32_t start, uint16_t limit) { return secondsSince(start) >= limit; }

bool clockMovedAtLeast(int32_t start, double distance) {
    // No day is added here: passing from 86399 to 0 counts as a move of 86399 seconds, which ends
    // a wait of a few seconds at midnight.
    return std::abs(secondsSinceMidnight() - start) >= distance;
}

void waitSeconds(double duration) {
    int32_t start = secondsSinceMidnight();
    while (!clockMovedAtLeast(start, duration)) {
    }
}

Text255 twoDigits(const Text255& text) {
    Text255 out = text;
    while (out.length() < 2) {
        Text255 padded("0");
        padded += out;
        out = padded;
    }
    return out;
}

Text255 dateText() {
    DosDate date = dosGetDate();
    return twoDigitFields({date.month, date.day, date.year % 100}, '-');
}

Text255 timeText() {
    DosTime time = dosGetTime();
    return twoDigitFields({time.hour, time.minute}, ':');
}
