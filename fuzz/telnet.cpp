// Fuzz target: the telnet layer. The first byte picks a negotiating or a
// passive layer, whether it asks the client's character set, and the size
// of the pieces the rest arrives in; the layer
// must never hand on more data than came in, nor overrun its replies. Then
// the same bytes as data the door sends in text mode: every CR on the wire
// must be followed by LF or NUL, and data without CR received by a passive
// layer must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/lines/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Telnet layer(data[0] & 1);
    if (data[0] & 0x80) layer.askCharset();
    uint8_t offers[Telnet::offersSize];
    fuzzCheck(layer.offers(offers) <= Telnet::offersSize, "the offers fit");
    size_t piece = 1 + (data[0] >> 1) % 64;
    uint8_t out[64];
    for (size_t at = 1; at < size; at += piece) {
        int count = static_cast<int>(size - at < piece ? size - at : piece);
        int got = layer.receive(data + at, count, out);
        fuzzCheck(got >= 0 && got <= count, "no more data out than bytes in");
        fuzzCheck(layer.replyCount() >= 0 && layer.replyCount() <= Telnet::replyCapacity, "the replies fit");
        fuzzCheck(layer.charset() != Telnet::charsetToAsk, "the question went out with the offers");
        layer.clearReplies();
    }

    // The same bytes as data the door sends, on a line without binary mode.
    Telnet sender(false);
    std::vector<uint8_t> sent, wire;
    bool anyCr = false;
    for (size_t i = 1; i < size; i++) {
        anyCr = anyCr || data[i] == '\r';
        sent.push_back(data[i]);
        uint8_t bytes[3];
        int n = sender.send(data[i], bytes);
        fuzzCheck(n >= 0 && n <= 3, "at most three wire bytes a data byte");
        wire.insert(wire.end(), bytes, bytes + n);
    }
    uint8_t nul[1];
    wire.insert(wire.end(), nul, nul + sender.completeCr(nul));
    for (size_t i = 0; i < wire.size(); i++)
        if (wire[i] == '\r') fuzzCheck(i + 1 < wire.size() && (wire[i + 1] == '\n' || wire[i + 1] == 0), "every CR on the wire is followed by LF or NUL");
    if (anyCr) return 0;  // a receiver takes CR LF and CR NUL as the one CR
    Telnet receiver(false);
    std::vector<uint8_t> back(wire.size() + 1);
    int got = receiver.receive(wire.data(), static_cast<int>(wire.size()), back.data());
    back.resize(got);
    fuzzCheck(back == sent, "data without CR comes back unchanged");
    return 0;
}
