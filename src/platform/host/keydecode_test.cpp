// The key decoder against byte strings as terminals send them: function,
// cursor and editing keys in their xterm forms, sequences split across
// reads, the lone Esc told apart by its pause, unknown sequences dropped
// whole, and typed UTF-8 taken back to code page 437.
#include "platform/host/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Arrival {
    std::string bytes;
    int64_t atMs;
};

struct Case {
    const char* name;
    std::vector<Arrival> input;
    std::vector<DecodedKey> keys;
    int fromPause = 0;  // how many of the last keys come only from the pause after the input
};

DecodedKey key(uint8_t code) { return DecodedKey{code, 0}; }
DecodedKey ext(uint8_t scan) { return DecodedKey{0, scan}; }

// Feeds the input at its times, then lets a second pass without input.
// Returns the keys given while feeding and all keys in the end.
void decode(KeyDecoder& d, const std::vector<Arrival>& input, std::vector<DecodedKey>* whileFeeding,
            std::vector<DecodedKey>* all) {
    DecodedKey out[KeyDecoder::maxKeysPerCall];
    int64_t last = 0;
    for (const Arrival& a : input) {
        for (char c : a.bytes) {
            int n = d.feed(static_cast<uint8_t>(c), a.atMs, out);
            whileFeeding->insert(whileFeeding->end(), out, out + n);
        }
        last = a.atMs;
    }
    *all = *whileFeeding;
    int n = d.tick(last + 1000, out);
    all->insert(all->end(), out, out + n);
}

std::string show(const std::vector<DecodedKey>& keys) {
    std::string s;
    for (DecodedKey k : keys) s += k.code ? "k" + std::to_string(k.code) + " " : "x" + std::to_string(k.scan) + " ";
    return s;
}

const std::vector<Case> cases = {
    {"ordinary keys and controls", {{"aZ1 \r\x03\t", 0}},
     {key('a'), key('Z'), key('1'), key(' '), key(13), key(3), key(9)}},
    {"DEL and ^H are Backspace", {{"\x7f\x08", 0}}, {key(8), key(8)}},
    {"NUL is the PC's Ctrl-@, never a zero scan code", {{std::string("a\0b", 3), 0}}, {key('a'), ext(3), key('b')}},
    {"F1-F4 as SS3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS", 0}}, {ext(59), ext(60), ext(61), ext(62)}},
    {"F1-F12 as CSI n ~",
     {{"\x1b[11~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", 0}},
     {ext(59), ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
    {"Shift+F1, F5, F9 and F10", {{"\x1b[1;2P\x1b[15;2~\x1b[20;2~\x1b[21;2~", 0}},
     {ext(84), ext(88), ext(92), ext(93)}},
    {"Ctrl and Alt function keys", {{"\x1b[1;5P\x1b[21;5~\x1b[1;3Q", 0}}, {ext(94), ext(103), ext(105)}},
    {"cursor keys, normal and application mode", {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", 0}},
     {ext(72), ext(80), ext(77), ext(75), ext(72), ext(75)}},
    {"Home, End and the editing keypad", {{"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~", 0}},
     {ext(71), ext(79), ext(71), ext(79), ext(82), ext(83), ext(73), ext(81)}},
    {"a sequence split across reads", {{"\x1b", 0}, {"[", 40}, {"A", 80}, {"\x1b[2", 500}, {"0;2~", 560}},
     {ext(72), ext(92)}},
    {"keys around a sequence", {{"x\x1b[Dy", 0}}, {key('x'), ext(75), key('y')}},
    {"a lone Esc, ended by the pause", {{"\x1b", 0}}, {key(27)}, 1},
    {"Esc, then a key after the pause", {{"\x1b", 0}, {"x", 150}}, {key(27), key('x')}},
    {"Esc cut short by Enter, and by a second Esc", {{"\x1b\r\x1b\x1b", 0}}, {key(27), key(13), key(27), key(27)}, 1},
    {"unknown sequences dropped whole",
     {{"\x1b[99~a\x1b[1;9Pb\x1bxc\x1b[?1;2cd\x1bOZe\x1b[1;2;3;4;5;6;7;8;9;10;11;12mf", 0}},
     {key('a'), key('b'), key('c'), key('d'), key('e'), key('f')}},
    {"a sequence that stopped short is dropped", {{"\x1b[", 0}, {"A", 300}}, {key('A')}},
    {"UTF-8 into code page 437", {{"\xc3\xa9\xe2\x96\x91\xe2\x98\xba\xc3\x9f", 0}},
     {key(0x82), key(0xB0), key(0x01), key(0xE1)}},
    {"UTF-8 with no PC character, or broken, is dropped",
     {{"\xe2\x82\xac" "a" "\xf0\x9f\x98\x80" "b" "\xff\x80" "c" "\xc3" "d" "\xc0\x80" "e", 0}},
     {key('a'), key('b'), key('c'), key('d'), key('e')}},
};

TEST(KeyDecoder, DecodesTerminalInput) {
    for (const Case& c : cases) {
        KeyDecoder d;
        std::vector<DecodedKey> whileFeeding, all;
        decode(d, c.input, &whileFeeding, &all);
        EXPECT_EQ(show(all), show(c.keys)) << c.name;
        // Keys are given as soon as they are complete, not at the next pause.
        std::vector<DecodedKey> atOnce(c.keys.begin(), c.keys.end() - c.fromPause);
        EXPECT_EQ(show(whileFeeding), show(atOnce)) << c.name;
    }
}

TEST(KeyDecoder, LearnsSequencesOfOtherTerminals) {
    KeyDecoder d;
    // The Linux console's F1, Shift+F1 and Shift+F9. ESC [ [ alone is a
    // complete CSI: only the taught F1 keeps it from being dropped early.
    d.addSequence("\x1b[[A", 0, 59);
    d.addSequence("\x1b[25~", 0, 84);
    d.addSequence("\x1b[33~", 0, 92);
    d.addSequence("\x1b[3~", 0, 93);  // a known form taken over by another key
    d.addSequence("\x7f", 0, 1);      // not an escape sequence: ignored
    std::vector<DecodedKey> whileFeeding, all;
    decode(d, {{"\x1b[[A\x1b[[Bq\x1b[25~\x1b[33~\x1b[3~\x7f", 0}}, &whileFeeding, &all);
    EXPECT_EQ(show(all), show({ext(59), key('q'), ext(84), ext(92), ext(93), key(8)}));
}

TEST(KeyDecoder, DeadlineFollowsThePendingEsc) {
    KeyDecoder d;
    DecodedKey out[KeyDecoder::maxKeysPerCall];
    EXPECT_EQ(d.deadline(), INT64_MAX);
    d.feed(0x1b, 1000, out);
    EXPECT_EQ(d.deadline(), 1000 + KeyDecoder::escTimeoutMs);
    EXPECT_EQ(d.tick(1000 + KeyDecoder::escTimeoutMs - 1, out), 0);
    d.feed('[', 1050, out);  // the pause counts from the latest byte
    EXPECT_EQ(d.deadline(), 1050 + KeyDecoder::escTimeoutMs);
    EXPECT_EQ(d.feed('B', 1060, out), 1);
    EXPECT_EQ(d.deadline(), INT64_MAX);
}

}  // namespace
