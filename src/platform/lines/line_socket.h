// A caller's connection seen as a modem on the serial line: a TCP call
// answered or dialled by the platform, or a socket or terminal inherited
// from the host. The carrier (DCD and DSR) is the connection being up; the
// peer closing it, an error or a hang-up drop it. DTR held low hangs up, as
// a modem set to hang up on DTR does. RTS low stops taking bytes from the
// connection, so the caller is held back by the connection itself. CTS
// stays high while the outgoing buffer has room. When the caller hangs
// up, the carrier drops at once, even with unread bytes behind the close:
// the card takes those it has room for then, and the rest are lost. Once
// the carrier is gone, bytes sent are thrown away and the line always
// takes more. An inherited terminal (a pty from sshd) is the same stream:
// the session closing (EIO or a hang-up on it) drops the carrier, and the
// terminal gets its settings back however the line ends.
#pragma once

#include "platform/hardware/line_side.h"
#include "platform/lines/line_stream.h"
#include "platform/lines/telnet.h"
#include "platform/lines/terminal_probe.h"

struct SocketLineOptions {
    bool telnet = true;      // telnet processing of the stream
    bool negotiate = true;   // send the opening offers and answer requests
    bool inherited = false;  // the host's descriptor: left open at a normal end
    bool paced = false;      // carried at the card's programmed rate
    bool utf8 = false;       // the caller's terminal is a UTF-8 one (ByteChannel::carryUtf8)
    bool utf8Auto = false;   // find out what the caller's terminal reads (line_settings); UTF-8 only when it does
    bool asciiBoxes = false; // line, box and block characters as ASCII (ByteChannel::drawBoxesInAscii)
    bool terminal = false;   // a terminal held raw (terminal_hold): its settings go back at every end
};

class SocketLine final : public LineSide {
public:
    // How long DTR must stay low before the line hangs up.
    static constexpr int64_t dtrHangUpUs = 50000;

    SocketLine(int fd, SocketLineOptions options);

    uint8_t status() override;
    void control(bool dtr, bool rts) override;
    bool receive(uint8_t* byte, uint8_t* errors) override;
    bool canSend() override;
    // A network connection has no bit times, unless it is paced.
    bool hasCharacterTime() override { return options_.paced; }
    bool paced() override { return options_.paced; }
    bool byteWaiting() override { return rts_ && !probing_ && channel_.inCount() > 0; }
    void send(uint8_t byte) override;
    void format(uint32_t bitsPerSecond, uint8_t lineControl) override;
    int sendRun(const uint8_t* bytes, int count) override;
    int pollFd() override;
    short pollEvents() override;
    void service(int64_t nowUs) override;
    int64_t nextEventUs() override;
    void settle() override;
    void release() override;

    bool connected() const { return connected_; }
    // utf8Auto: the client has not yet answered whether it takes UTF-8.
    bool charsetPending() const { return options_.utf8Auto && connected_ && telnet_.charset() == Telnet::charsetAsked; }
    bool charsetUtf8() const { return telnet_.charset() == Telnet::charsetUtf8; }
    // Whether the client told nothing through CHARSET (refused it, never
    // answered, or was not asked).
    bool charsetUntold() const {
        Telnet::Charset c = telnet_.charset();
        return c != Telnet::charsetUtf8 && c != Telnet::charsetOther;
    }
    bool isTerminal() const { return options_.terminal; }

    // The probe of the caller's terminal (terminal_probe.h), before the
    // door starts. While it runs, what comes in is its answer, never the
    // card's: the question's reports must not reach the door as keys.
    void probeStart();
    // Takes in what came since; true once the terminal has answered.
    bool probeAnswered();
    // Erases what the question drew, and carries the characters as the
    // answer found: UTF-8, box characters in ASCII too when drawn wide.
    // What else came meanwhile (keys typed ahead of the menu) is dropped.
    TerminalKind probeEnd();
    // A kind found otherwise (the session's locale).
    void carryAs(TerminalKind kind);

private:
    // Passes the answers on to keepAnswers; every public call that may change the
    // connection or a buffer ends with it.
    void keep();
    void takeIn(int64_t nowUs);
    void followCharset();
    void sendOut(ByteChannel::Result result);
    // The connection is gone. In a service, the card may still take what
    // was received before the hang-up (cardMayTake) until it settles.
    void lose(bool cardMayTake = false);
    void hangUp();
    void giveTerminalBack();

    ByteChannel channel_;
    Telnet telnet_;
    SocketLineOptions options_;
    bool connected_ = false;
    bool dtr_ = true, rts_ = true;
    int64_t dtrLowSinceUs_ = 0;
    bool probing_ = false;
    TerminalProbe probe_;
};
