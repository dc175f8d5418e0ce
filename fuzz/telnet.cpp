// Fuzz target: the telnet layer. The first byte picks a negotiating or a
// passive layer and the size of the pieces the rest arrives in; the layer
// must never hand on more data than came in, nor overrun its replies. Then
// the same bytes, without CR, as data the door sends: encoded for the
// wire and received by a passive layer they must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/lines/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Telnet layer(data[0] & 1);
    uint8_t wire[1600];
    layer.offers(wire);
    size_t piece = 1 + (data[0] >> 1) % 64;
    uint8_t out[64];
    for (size_t at = 1; at < size; at += piece) {
        int count = static_cast<int>(size - at < piece ? size - at : piece);
        int got = layer.receive(data + at, count, out);
        fuzzCheck(got >= 0 && got <= count, "no more data out than bytes in");
        fuzzCheck(layer.replyCount() >= 0 && layer.replyCount() <= 1600, "the replies fit");
        layer.clearReplies();
    }

    std::vector<uint8_t> sent, encoded;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == '\r') continue;
        sent.push_back(data[i]);
        uint8_t two[2];
        int n = Telnet::encode(data[i], two);
        fuzzCheck(n == (data[i] == Telnet::iac ? 2 : 1), "only IAC is doubled");
        encoded.insert(encoded.end(), two, two + n);
    }
    Telnet passive(false);
    std::vector<uint8_t> back(encoded.size() + 1);
    int got = passive.receive(encoded.data(), static_cast<int>(encoded.size()), back.data());
    back.resize(got);
    fuzzCheck(back == sent, "encoded data comes back unchanged");
    return 0;
}
