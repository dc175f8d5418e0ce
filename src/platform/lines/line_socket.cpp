// The modem behaviour of a connection.
#include "platform/lines/line_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/terminal_hold.h"

namespace {


// Ends a connection so that what was sent still arrives: the end of our
// direction first, then what the peer sent is read away (closing with
// unread data would reset the connection), then the descriptor goes.
void closeConnection(int fd, bool socket) {
    if (socket) {
        shutdown(fd, SHUT_WR);
        uint8_t sink[4096];
        for (int i = 0; i < 16 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
        }
    }
    close(fd);
}

// How long the end of a run and a hang-up wait for queued output to leave.
constexpr int releaseDrainMs = 2000;
constexpr int hangUpDrainMs = 200;

}  // namespace

SocketLine::SocketLine(int fd, SocketLineOptions options) : telnet_(options.negotiate), options_(options) {
    channel_.attach(fd, options.telnet ? &telnet_ : nullptr);
    channel_.carryUtf8(options.utf8);
    channel_.drawBoxesInAscii(options.asciiBoxes);
    connected_ = fd >= 0;
    if (connected_ && options.telnet && options.negotiate) {
        if (options.utf8Auto) telnet_.askCharset();
        uint8_t offers[Telnet::offersSize];
        channel_.pushWire(offers, telnet_.offers(offers));
        sendOut(channel_.flush());
    }
    keep();
}

void SocketLine::keep() { keepAnswers(Answers{status(), byteWaiting(), canSend()}); }

uint8_t SocketLine::status() {
    if (!connected_) return msrCts;  // no carrier; bytes are taken and lost
    return msrDcd | msrDsr | (channel_.outRoom() ? msrCts : 0);
}

void SocketLine::control(bool dtr, bool rts) {
    if (dtr_ && !dtr) dtrLowSinceUs_ = machineNowUs();
    dtr_ = dtr;
    rts_ = rts;
    keep();
}

bool SocketLine::receive(uint8_t* byte, uint8_t* errors) {
    *errors = 0;
    bool taken = rts_ && !probing_ && channel_.pop(byte);
    if (taken && channel_.inCount() == 0) keep();
    return taken;
}

bool SocketLine::canSend() { return !connected_ || channel_.outRoom(); }

// A paced line carries each byte the card sends in a character time. In
// telnet's text mode the CR of a CR LF goes out before the LF has come,
// and the NUL a bare CR would need waits for it: a NUL sent between them
// was a byte on the wire that the card never sent, which took no
// character time. The hold is two of the longest characters (12 bits)
// and a millisecond for the machine's own wake-up.
void SocketLine::format(uint32_t bitsPerSecond, uint8_t lineControl) {
    (void)lineControl;
    bool holds = options_.paced && options_.telnet && bitsPerSecond > 0;
    channel_.holdCrFor(holds ? 2 * 12 * int64_t{1000000} / bitsPerSecond + 1000 : 0);
}

void SocketLine::send(uint8_t byte) {
    if (!connected_) return;
    sendOut(channel_.queue(byte));
    // A byte sent changes the answers only when the buffer fills up or
    // the connection is lost; room that came back is seen at once too.
    if (!connected_ || !channel_.outRoom() || !keptAnswers().canSend) keep();
}

int SocketLine::sendRun(const uint8_t* bytes, int count) {
    int taken = 0;
    while (taken < count) {
        send(bytes[taken++]);  // the ordinary way: a batch begun or written, answers kept
        if (!connected_ || !keptAnswers().canSend) break;
        // What queue() does with each byte close behind it, at once; it
        // leaves the batch short of full and with room, so nothing it takes
        // would write or change the answers.
        taken += channel_.queuePlain(bytes + taken, count - taken);
    }
    return taken;
}

int SocketLine::pollFd() { return connected_ ? channel_.fd() : -1; }

short SocketLine::pollEvents() {
    short events = 0;
    if (!rts_ && channel_.isSocket()) events |= POLLRDHUP;  // held back, but a hang-up must show
    if ((rts_ || probing_) && channel_.wantsInput()) events |= POLLIN;
    if (channel_.outCount() > 0) events |= POLLOUT;
    return events;
}

void SocketLine::service(int64_t nowUs) {
    if (!connected_) return;
    if (!dtr_ && nowUs - dtrLowSinceUs_ >= dtrHangUpUs) hangUp();
    else takeIn(nowUs);
    if (connected_ && channel_.flushIfDue(platformTouchUs()) == ByteChannel::closed) lose(true);
    keep();
}

void SocketLine::takeIn(int64_t nowUs) {
    if (rts_ || probing_) {
        if (channel_.fill(nowUs) == ByteChannel::closed) lose(true);
        followCharset();
    } else if (channel_.peerGone(nowUs)) {
        lose(true);  // held back: only watch for the peer going
    }
}

void SocketLine::followCharset() {
    if (options_.utf8Auto && telnet_.charset() == Telnet::charsetUtf8) channel_.carryUtf8(true);
}

void SocketLine::probeStart() {
    if (!connected_) return;
    uint8_t question[TerminalProbe::questionSize];
    int n = TerminalProbe::question(question);
    for (int i = 0; i < n; i++) channel_.queueAsItIs(question[i]);  // as telnet has it (CR NUL)
    sendOut(channel_.flush());
    probe_ = TerminalProbe{};
    probing_ = true;
    keep();
}

bool SocketLine::probeAnswered() {
    uint8_t byte;
    while (probing_ && !probe_.answered() && channel_.pop(&byte)) probe_.feed(&byte, 1);
    return probe_.answered();
}

TerminalKind SocketLine::probeEnd() {
    if (!probing_) return TerminalKind::unknown;
    probeAnswered();
    probing_ = false;
    channel_.discardInput();
    TerminalKind kind = probe_.kind();
    if (connected_) {
        uint8_t erase[TerminalProbe::eraseSize];
        int n = probe_.erase(erase);
        for (int i = 0; i < n; i++) channel_.queueAsItIs(erase[i]);
        sendOut(channel_.flush());
    }
    carryAs(kind);
    return kind;
}

void SocketLine::carryAs(TerminalKind kind) {
    if (kind == TerminalKind::utf8 || kind == TerminalKind::utf8WideBoxes) channel_.carryUtf8(true);
    if (kind == TerminalKind::utf8WideBoxes) channel_.drawBoxesInAscii(true);
    keep();
}

int64_t SocketLine::nextEventUs() {
    // The machine is about to wait: what the card sent goes out now, and
    // the next service reads whatever woke the wait.
    channel_.waited();
    if (connected_) sendOut(channel_.flush());
    keep();
    if (connected_ && !dtr_) return dtrLowSinceUs_ + dtrHangUpUs;
    return connected_ ? channel_.crDueUs() : INT64_MAX;  // the held CR's NUL
}

void SocketLine::sendOut(ByteChannel::Result result) {
    if (result == ByteChannel::closed) lose();
}

void SocketLine::giveTerminalBack() {
    if (options_.terminal) terminalGiveBack(channel_.fd());
}

void SocketLine::lose(bool cardMayTake) {
    connected_ = false;
    giveTerminalBack();
    if (!options_.inherited) close(channel_.fd());
    channel_.detachKeepingInput();
    if (!cardMayTake) channel_.discardInput();
}

void SocketLine::settle() {
    if (!connected_) channel_.discardInput();
    keep();
}

void SocketLine::hangUp() {
    channel_.drain(hangUpDrainMs);
    giveTerminalBack();
    closeConnection(channel_.fd(), channel_.isSocket());
    connected_ = false;
    channel_.detach();
    keep();
}

void SocketLine::release() {
    if (!connected_) return;
    channel_.drain(releaseDrainMs);
    giveTerminalBack();
    if (!options_.inherited) closeConnection(channel_.fd(), channel_.isSocket());
    connected_ = false;
    channel_.detach();
    keep();
}
