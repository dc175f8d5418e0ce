// Fuzz target: the decoder of the bytes a terminal sends for keys. The
// input is pairs: a pause (in 10 ms steps; FFh: only time passes, the next
// byte is skipped) and a byte. No call may give more keys than it may, and
// once time has passed, nothing is left pending.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/host/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KeyDecoder fresh;  // teaching it the xterm forms once is enough
    KeyDecoder decoder = fresh;
    DecodedKey keys[KeyDecoder::maxKeysPerCall];
    int64_t now = 1000;
    for (size_t i = 0; i + 1 < size; i += 2) {
        now += data[i] * 10;
        int n = data[i] == 0xFF ? decoder.tick(now, keys) : decoder.feed(data[i + 1], now, keys);
        fuzzCheck(n >= 0 && n <= KeyDecoder::maxKeysPerCall, "no more keys than a call may give");
        for (int k = 0; k < n; k++) fuzzCheck(keys[k].code == 0 || keys[k].scan == 0, "a key is ordinary or extended");
    }
    now += KeyDecoder::escTimeoutMs;
    int n = decoder.tick(now, keys);
    fuzzCheck(n >= 0 && n <= KeyDecoder::maxKeysPerCall, "no more keys than a call may give");
    fuzzCheck(decoder.deadline() == INT64_MAX, "nothing pending once the time-out has passed");
    return 0;
}
