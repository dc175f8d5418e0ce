// The telnet protocol on a caller's socket, as far as a door needs it.
// Commands and subnegotiations are taken out of the received bytes, and
// IAC IAC stands for one FFh both ways. A client's Enter in text mode (CR
// NUL or CR LF) arrives as the one CR a door waits for, and a bare CR the
// door sends in text mode goes out as CR NUL. When it negotiates, it offers
// the options a BBS gives a caller (we echo, no go-ahead both ways, binary
// both ways). It agrees to those and refuses everything else once, so
// negotiation cannot loop. A passive layer (a socket a host has already
// negotiated on) answers nothing.
//
// It may also ask the client which character set it reads (CHARSET, RFC
// 2066): WILL CHARSET, and once the client agrees, a REQUEST for UTF-8 or
// IBM437; the client's ACCEPTED names the one it takes.
//
// No buffer grows with the input: a subnegotiation of any length passes
// through a fixed state machine.
#pragma once

#include <cstdint>

class Telnet {
public:
    explicit Telnet(bool negotiate = true) : negotiate_(negotiate) {}
    void reset(bool negotiate);

    // The opening offers; marks them as asked. Returns the byte count (at
    // most offersSize).
    static constexpr int offersSize = 18;
    int offers(uint8_t* out);
    // Ask the client's character set too, with the opening offers.
    void askCharset() { charset_ = charsetToAsk; }
    enum Charset : uint8_t { charsetNotAsked, charsetToAsk, charsetAsked, charsetUtf8, charsetOther, charsetRefused };
    // What the client answered: charsetAsked while it has not yet decided,
    // charsetUtf8 when it accepted UTF-8, charsetRefused when it refused the
    // option (it says nothing of what it reads), charsetOther when it
    // rejected the request or took IBM437.
    Charset charset() const { return charset_; }

    // Takes wire bytes; the data they carry goes to data (never more bytes
    // than came in). Returns the data count. Answers collect in replies.
    int receive(const uint8_t* wire, int count, uint8_t* data);
    // Room for the answers of one receive: every refusal once, and our
    // character-set request.
    static constexpr int replyCapacity = 1600 + 32;
    const uint8_t* replies() const { return replies_; }
    int replyCount() const { return replyCount_; }
    void clearReplies() { replyCount_ = 0; }

    // One data byte for the wire: FFh becomes IAC IAC (in binary mode too).
    // Unless we send in binary, a CR must be followed by LF or NUL (RFC
    // 854): the CR goes out at once and the byte after it decides, so the
    // CR of a CR LF stays as it is and a bare CR gets its NUL. Returns the
    // wire byte count, at most 3.
    int send(uint8_t byte, uint8_t out[3]);
    // Whether send would put the byte on the wire as it is, alone.
    bool sendsAsItIs(uint8_t byte) const { return byte != '\r' && byte != iac && !crSent_; }
    // A CR sent last still waits for the byte after it (LF, or its NUL).
    bool crWaiting() const { return crSent_; }
    // The NUL that a CR sent last still needs, before the wire is written
    // or telnet commands join it (so it never waits for the door's next
    // byte). Returns 0 or 1.
    int completeCr(uint8_t out[1]);

    // The client sends in binary mode (no end-of-line convention).
    bool clientBinary() const { return remote_[optBinary] == yes; }
    // We send in binary mode: the client agreed to our WILL BINARY.
    bool serverBinary() const { return local_[optBinary] == yes; }

    enum : uint8_t { iac = 0xFF, dont = 0xFE, do_ = 0xFD, wont = 0xFC, will = 0xFB, sb = 0xFA, se = 0xF0 };
    enum : uint8_t { optBinary = 0, optEcho = 1, optSga = 3, optCharset = 42 };
    enum : uint8_t { charsetRequest = 1, charsetAccepted = 2, charsetRejected = 3 };

private:
    enum Q : uint8_t { no, yes, wantYes };
    enum State : uint8_t { data, command, option, subOption, sub, subCommand, afterCr };

    void negotiate(uint8_t verb, uint8_t opt);
    void agree(Q& q, uint8_t verb, uint8_t opt);
    void withdraw(Q& q, uint8_t verb, uint8_t opt);
    void reply(uint8_t verb, uint8_t opt);
    void refuseOnce(uint8_t* refused, uint8_t verb, uint8_t opt);
    bool charsetVerb(uint8_t verb);
    void subByte(uint8_t b);
    void subEnd();
    static bool weSupport(uint8_t opt) { return opt == optBinary || opt == optEcho || opt == optSga; }
    static bool theySupport(uint8_t opt) { return opt == optBinary || opt == optSga; }

    bool negotiate_ = true;
    State state_ = data;
    uint8_t verb_ = 0;
    bool crSent_ = false;  // the last data byte sent was a CR in text mode
    Q local_[4] = {};    // options we perform, by option number (0-3)
    Q remote_[4] = {};   // options the client performs
    uint8_t refusedDo_[32] = {};    // bit per option: WONT sent once
    uint8_t refusedWill_[32] = {};  // bit per option: DONT sent once
    Charset charset_ = charsetNotAsked;
    // The CHARSET subnegotiation being received; the rest of a longer one
    // is not kept.
    bool inCharsetSub_ = false;
    uint8_t sub_[48] = {};
    int subLength_ = 0;
    uint8_t replies_[replyCapacity] = {};
    int replyCount_ = 0;
};
