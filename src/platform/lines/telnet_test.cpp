// The telnet layer from wire bytes: every case is fed whole and one byte at
// a time, which must give the same data and answers.
#include "platform/lines/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the telnet layer with literal wire bytes and compares the data, answers and character set
// that come out. A Start picks the state a case begins in: a negotiating layer that has offered
// nothing, one whose offers are out, or one that answers nothing. Received bytes go through feed,
// which cuts the wire into pieces and joins what each yields, so one expected result serves any
// piece size. Bytes to be sent go through sent, after feed has delivered the client's answer that
// settles text or binary mode.
enum Start { fresh, offered, passive };

struct Result {
    std::string data, replies;
};

// The offer bytes are thrown away; what counts is that offers marks the options as asked, so a
// client's agreement is then taken as an answer and gets no reply.
Telnet started(Start start) {
    Telnet t(start != passive);
    uint8_t offers[Telnet::offersSize];
    if (start == offered) t.offers(offers);
    return t;
}

Result feed(Telnet& t, const std::string& wire, int chunk) {
    Result r;
    for (size_t at = 0; at < wire.size(); at += chunk) {
        std::string piece = wire.substr(at, chunk);
        // As large as the piece, which is enough because receive never yields more bytes than it
        // takes.
        std::string data(piece.size(), '\0');
        int n = t.receive(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()),
                          reinterpret_cast<uint8_t*>(data.data()));
        r.data += data.substr(0, n);
        r.replies.append(reinterpret_cast<const char*>(t.replies()), t.replyCount());
        // Without this the next piece would append the same answers again, since replyCount runs
        // on across calls to receive.
        t.clearReplies();
    }
    return r;
}

const std::string IAC = "\xFF", DO = "\xFD", DONT = "\xFE", WILL = "\xFB", WONT = "\xFC", SB = "\xFA", SE = "\xF0";
// BINARY is option 0, so it is built by count: a literal holding just a NUL would convert to an
// empty string.
const std::string BINARY = std::string(1, '\0'), ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1F";

TEST(Telnet, WireBytesGiveTheirDataAndAnswers) {
    struct Case {
        const char* name;
        Start start;
        std::string wire, data, replies;
    };
    // In "CR then a key", the A after the first CR is kept as data, the third CR directly follows
    // the second and is kept too, and the LF after it is swallowed: five bytes in, four out. In
    // "switched off after agreeing", DO ECHO answers our offer silently, the first DONT finds the
    // option on and earns WONT, and the second finds it off and earns nothing.
    const Case cases[] = {
        {"plain text", fresh, "abc", "abc", ""},
        {"IAC IAC is one FFh", fresh, "a" + IAC + IAC + "b", "a\xFF" "b", ""},
        {"CR NUL is Enter", fresh, std::string("x\r\0y", 4), "x\ry", ""},
        {"CR LF is Enter", fresh, "\r\n\r\n", "\r\r", ""},
        {"CR then a key", fresh, "\rA\r\r\n", "\rA\r\r", ""},
        {"commands carry nothing", fresh, "a" + IAC + "\xF1" + IAC + "\xF9" + "b", "ab", ""},
        {"subnegotiation dropped", fresh, IAC + SB + TTYPE + std::string(1, '\0') + "VT100" + IAC + SE + "ok", "ok", ""},
        {"IAC IAC inside a subnegotiation", fresh, IAC + SB + TTYPE + IAC + IAC + IAC + SE + "z", "z", ""},
        {"unsupported refused once", fresh, IAC + DO + TTYPE + IAC + DO + TTYPE + IAC + WILL + NAWS + IAC + WILL + NAWS,
         "", IAC + WONT + TTYPE + IAC + DONT + NAWS},
        {"client may not echo", fresh, IAC + WILL + ECHO, "", IAC + DONT + ECHO},
        {"supported agreed", fresh, IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO + SGA, "", IAC + WILL + SGA + IAC + DO + BINARY},
        {"answers to our offers get no reply", offered,
         IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL + BINARY, "", ""},
        {"a refused offer stays off until asked", offered, IAC + DONT + ECHO + IAC + DO + ECHO, "", IAC + WILL + ECHO},
        {"switched off after agreeing", offered, IAC + DO + ECHO + IAC + DONT + ECHO + IAC + DONT + ECHO, "", IAC + WONT + ECHO},
        {"binary client: no end-of-line rule", offered, IAC + WILL + BINARY + std::string("\r\0\r\n", 4),
         std::string("\r\0\r\n", 4), ""},
        {"back to text", offered, IAC + WILL + BINARY + IAC + WONT + BINARY + std::string("\r\0", 2), "\r",
         IAC + DONT + BINARY},
        {"passive answers nothing", passive, IAC + DO + TTYPE + IAC + WILL + ECHO + IAC + DO + ECHO + "q", "q", ""},
    };
    for (const Case& c : cases) {
        // 1000 exceeds every wire here, so it means whole; 1 makes the parser carry its state
        // across calls at every possible cut.
        for (int chunk : {1000, 1}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", byte by byte" : ", whole"));
            // A new layer for each pass, because refusals already sent are remembered and would
            // silence the second one.
            Telnet t = started(c.start);
            Result r = feed(t, c.wire, chunk);
            EXPECT_EQ(r.data, c.data);
            EXPECT_EQ(r.replies, c.replies);
        }
    }
}

TEST(Telnet, OffersWhatABbsGivesACaller) {
    Telnet t;
    // Five commands of three bytes make 15; the character-set offer, not asked for here, would add
    // three more.
    uint8_t out[16];
    int n = t.offers(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
              IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO + BINARY);
}

// Asked with the offers, the client names the character set it reads
// (RFC 2066); only an ACCEPTED UTF-8 makes it a UTF-8 client.
TEST(Telnet, TheClientSaysWhetherItReadsUtf8) {
    const std::string CHARSET = "\x2A", ACCEPTED = "\x02", REJECTED = "\x03", REQUEST = "\x01";
    const std::string request = IAC + SB + CHARSET + REQUEST + ";UTF-8;IBM437" + IAC + SE;
    struct Case {
        const char* name;
        std::string wire, replies;
        Telnet::Charset charset;
    };
    // The overlong name is cut at the 48 bytes sub_ holds, the ACCEPTED code and 47 of the name.
    // That length differs from the five of "UTF-8", so a matching beginning is not taken for the
    // whole name.
    const Case cases[] = {
        {"accepts UTF-8", IAC + DO + CHARSET + IAC + SB + CHARSET + ACCEPTED + "UTF-8" + IAC + SE, request,
         Telnet::charsetUtf8},
        {"accepts utf-8, lower case", IAC + DO + CHARSET + IAC + SB + CHARSET + ACCEPTED + "utf-8" + IAC + SE, request,
         Telnet::charsetUtf8},
        {"accepts IBM437", IAC + DO + CHARSET + IAC + SB + CHARSET + ACCEPTED + "IBM437" + IAC + SE, request,
         Telnet::charsetOther},
        {"rejects", IAC + DO + CHARSET + IAC + SB + CHARSET + REJECTED + IAC + SE, request, Telnet::charsetOther},
        {"refuses the option", IAC + DONT + CHARSET, "", Telnet::charsetRefused},
        {"agrees, then says nothing", IAC + DO + CHARSET, request, Telnet::charsetAsked},
        {"a name beyond the buffer",
         IAC + DO + CHARSET + IAC + SB + CHARSET + ACCEPTED + "UTF-8" + std::string(100, 'x') + IAC + SE, request,
         Telnet::charsetOther},
        {"another subnegotiation first", IAC + SB + TTYPE + "\x00" + "UTF-8" + IAC + SE + IAC + DO + CHARSET, request,
         Telnet::charsetAsked},
        {"its own request is no answer", IAC + DO + CHARSET + IAC + SB + CHARSET + REQUEST + ";UTF-8" + IAC + SE, request,
         Telnet::charsetAsked},
    };
    for (const Case& c : cases) {
        for (int chunk : {1000, 1}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", byte by byte" : ", whole"));
            Telnet t;
            t.askCharset();
            uint8_t offers[Telnet::offersSize];
            int n = t.offers(offers);
            // The character-set offer comes last, after the 15 bytes of the usual ones.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(offers) + n - 3, 3), IAC + WILL + CHARSET);
            // The trailing "ok" proves that the parser is back in plain data after each exchange.
            Result r = feed(t, c.wire + "ok", chunk);
            EXPECT_EQ(r.data, "ok");
            EXPECT_EQ(r.replies, c.replies);
            EXPECT_EQ(t.charset(), c.charset);
        }
    }
    // Not asked: an ACCEPTED is nothing, and the option is refused as any other.
    Telnet t;
    uint8_t offers[Telnet::offersSize];
    EXPECT_EQ(t.offers(offers), 15);
    // The unasked ACCEPTED is dropped like any other subnegotiation, and DO CHARSET falls through
    // to the ordinary refusal.
    Result r = feed(t, IAC + SB + CHARSET + ACCEPTED + "UTF-8" + IAC + SE + IAC + DO + CHARSET, 1000);
    EXPECT_EQ(r.replies, IAC + WONT + CHARSET);
    EXPECT_EQ(t.charset(), Telnet::charsetNotAsked);
}

// The megabyte spans many 4096-byte pieces, and the IAC IAC within it must not end the
// subnegotiation: the 1000 bytes after it are dropped as well, up to IAC SE.
TEST(Telnet, ALongSubnegotiationPassesInPieces) {
    Telnet t;
    std::string wire = IAC + SB + NAWS + std::string(1 << 20, 'x') + IAC + IAC + std::string(1000, 'y') +
                       IAC + SE + "after";
    Result r = feed(t, wire, 4096);
    EXPECT_EQ(r.data, "after");
    EXPECT_EQ(r.replies, "");
}

// What the door sends, as the caller's wire carries it, with the flush
// between the bytes given as '|'.
std::string sent(Telnet& t, const std::string& bytes) {
    std::string wire;
    for (char ch : bytes) {
        uint8_t out[3];
        if (ch == '|') {
            // Adds the NUL if a CR is waiting and nothing otherwise, so a flush elsewhere leaves
            // the wire unchanged.
            wire.append(reinterpret_cast<char*>(out), t.completeCr(out));
            continue;
        }
        wire.append(reinterpret_cast<char*>(out), t.send(static_cast<uint8_t>(ch), out));
    }
    uint8_t out[1];
    // The end counts as a flush too; this is where a CR sent last in text mode gets its NUL.
    wire.append(reinterpret_cast<char*>(out), t.completeCr(out));
    return wire;
}

TEST(Telnet, SentBytesFollowTheEndOfLineRuleOfTheMode) {
    const std::string NUL(1, '\0');
    struct Case {
        const char* name;
        Start start;
        std::string answer, bytes, wire;
    };
    // With an offer still unanswered, "\r\xFF" is sent as text: the CR goes out at once, then FFh
    // brings the owed NUL and its own doubling, the three bytes that are the most one send can
    // give. At a flush the CR is completed early, so an LF after it goes out alone.
    const Case cases[] = {
        {"FFh doubled", offered, IAC + DO + BINARY, "a\xFF", "a\xFF\xFF"},
        {"binary: CR alone stays alone", offered, IAC + DO + BINARY, "\r   \r", "\r   \r"},
        {"binary refused: a bare CR gets its NUL", offered, IAC + DONT + BINARY, "\r   \rx",
         "\r" + NUL + "   \r" + NUL + "x"},
        {"text mode: CR LF stays CR LF", offered, IAC + DONT + BINARY, "a\r\nb\r\n", "a\r\nb\r\n"},
        {"a CR at a flush is completed there", offered, IAC + DONT + BINARY, "\r|\n", "\r" + NUL + "\n"},
        {"not yet agreed is text mode", offered, "", "\r\xFF", "\r" + NUL + "\xFF\xFF"},
        {"passive layer: text mode", passive, "", "\r", "\r" + NUL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Telnet t = started(c.start);
        // What comes back is ignored; the call is there for the state it leaves. DO BINARY
        // switches our sending direction to binary, while DONT or no answer leaves it in text
        // mode.
        feed(t, c.answer, 1000);
        EXPECT_EQ(sent(t, c.bytes), c.wire);
    }
}

}  // namespace
