// Non-blocking reads and batched writes on a descriptor the program may
// share with its host.
#include "platform/lines/line_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/charset/cp437.h"
#include "platform/machine/machine.h"
#include "platform/lines/telnet.h"

namespace {

bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 0) > 0;
}

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Whether the local screen shows the byte as a character of its own:
// everything but ASCII's printable characters, NUL, and the controls DOS
// output acts on (BEL, BS, TAB, LF, CR) or the ANSI driver takes (Esc).
bool drawnAsPicture(uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return false;
    return b != 0 && b != 7 && b != 8 && b != 9 && b != 10 && b != 13 && b != 27;
}

// How many of the bytes telnet sends as they are, with no CR waiting
// before them: up to the first IAC or the first CR not followed by LF (CR
// LF is telnet's own line end, which needs no NUL and leaves none owed).
int sentAsTheyAre(const uint8_t* bytes, int count) {
    int n = count;
    for (int from = 0; from < count;) {
        const void* cr = std::memchr(bytes + from, '\r', static_cast<size_t>(count - from));
        if (!cr) break;
        int at = static_cast<int>(static_cast<const uint8_t*>(cr) - bytes);
        if (at + 1 >= count || bytes[at + 1] != '\n') {
            n = at;
            break;
        }
        from = at + 2;
    }
    const void* iac = std::memchr(bytes, Telnet::iac, static_cast<size_t>(n));
    return iac ? static_cast<int>(static_cast<const uint8_t*>(iac) - bytes) : n;
}

// A blocking terminal takes at least this much once poll says writable.
constexpr int guardedWriteChunk = 256;

}  // namespace

void ByteChannel::attach(int fd, Telnet* telnet) {
    fd_ = fd;
    telnet_ = telnet;
    int type = 0;
    socklen_t length = sizeof type;
    socket_ = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
    int flags = fcntl(fd, F_GETFL);
    nonBlocking_ = flags >= 0 && (flags & O_NONBLOCK);
    capacity_ = socket_ ? outCapacity : deviceOutCapacity;
    discard();
}

int ByteChannel::readSome(uint8_t* buffer, int count) {
    if (socket_) return static_cast<int>(recv(fd_, buffer, count, MSG_DONTWAIT));
    if (!nonBlocking_ && !ready(fd_, POLLIN)) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<int>(read(fd_, buffer, count));
}

int ByteChannel::writeSome(const uint8_t* buffer, int count) {
    if (socket_) return static_cast<int>(send(fd_, buffer, count, MSG_DONTWAIT | MSG_NOSIGNAL));
    if (nonBlocking_) return static_cast<int>(write(fd_, buffer, count));
    if (!ready(fd_, POLLOUT)) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<int>(write(fd_, buffer, count < guardedWriteChunk ? count : guardedWriteChunk));
}

bool ByteChannel::pop(uint8_t* byte) {
    if (inHead_ == inTail_) return false;
    *byte = in_[inHead_++];
    if (inHead_ == inTail_) inHead_ = inTail_ = 0;
    return true;
}

ByteChannel::Result ByteChannel::fill(int64_t nowUs) {
    if (!readDue(nowUs)) return wouldBlock;
    waited_ = false;
    if (fd_ >= 0 && !wantsInput()) {  // nothing to read yet: only watch for the peer going
        emptyReadMs_ = nowUs / 1000;
        return hungUp() ? closed : ok;
    }
    Result r = fillNow();
    emptyReadMs_ = r == wouldBlock ? nowUs / 1000 : -1;
    return r;
}

ByteChannel::Result ByteChannel::fillNow() {
    if (!wantsInput()) return ok;
    int room = inCapacity - inCount();
    if (inHead_ > 0) {
        std::memmove(in_, in_ + inHead_, inCount());
        inTail_ -= inHead_;
        inHead_ = 0;
    }
    uint8_t wire[inCapacity];
    int n = readSome(wire, room);
    if (n == 0) return closed;
    if (n < 0) return transient(errno) ? wouldBlock : closed;
    uint8_t* data = in_ + inTail_;
    int count = n;
    if (!telnet_) {
        std::memcpy(data, wire, n);
    } else {
        count = telnet_->receive(wire, n, data);
        if (telnet_->replyCount() > 0) completeCr();
        pushWire(telnet_->replies(), telnet_->replyCount());
        telnet_->clearReplies();
    }
    inTail_ += utf8_ ? fromUtf8(data, count) : count;
    // The peer's close may wait behind more unread data than one read
    // takes; it is seen now, not once all of that has been read.
    return socket_ && hungUp() ? closed : ok;
}

bool ByteChannel::hungUp() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP));
}

bool ByteChannel::peerGone(int64_t nowUs) {
    if (!readDue(nowUs)) return false;
    waited_ = false;
    emptyReadMs_ = nowUs / 1000;
    if (socket_) return hungUp();
    pollfd p{fd_, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

ByteChannel::Result ByteChannel::queue(uint8_t byte) {
    int64_t now = platformTouchUs();
    bool answer = inputsSeen_ != platformInputsTaken;
    bool afterQuiet = answer || waitedSinceOut_ || now - lastOutUs_ >= batchAgeUs;
    inputsSeen_ = platformInputsTaken;
    lastOutUs_ = now;
    waitedSinceOut_ = false;
    if (outCount() == 0) outSinceUs_ = now;  // a batch begins
    if (asciiBoxes_ && cp437AsciiBox(byte)) byte = static_cast<uint8_t>(cp437AsciiBox(byte));
    if (byte == '\r') crSinceUs_ = now;
    if (utf8_ && drawnAsPicture(byte)) {
        char character[3];
        int length = cp437ToUtf8(byte, character);
        for (int i = 0; i < length; i++) queueData(static_cast<uint8_t>(character[i]));
    } else {
        queueData(byte);
    }
    if (afterQuiet) return flush();
    if (outCount() < batch_) return ok;
    int next = socket_ && batch_ < mostBatch ? batch_ * 2 : batch_;
    Result r = flush();
    if (r == ok) batch_ = next;  // output keeps coming: the next batch may be larger
    return r;
}

ByteChannel::Result ByteChannel::queueAsItIs(uint8_t byte) {
    bool utf8 = utf8_, boxes = asciiBoxes_;
    utf8_ = asciiBoxes_ = false;
    Result r = queue(byte);
    utf8_ = utf8;
    asciiBoxes_ = boxes;
    return r;
}

int ByteChannel::queuePlain(const uint8_t* bytes, int count) {
    if (inputsSeen_ != platformInputsTaken || waitedSinceOut_ || platformTouchUs() != lastOutUs_) return 0;
    int most = batch_ - 1 - outCount();
    int room = static_cast<int>(sizeof out_) - outTail_;
    if (room < most) most = room;
    if (capacity_ - 5 - outCount() < most) most = capacity_ - 5 - outCount();
    if (count < most) most = count;
    if (most <= 0) return 0;  // a batch the connection has not taken yet
    if (telnet_ && !telnet_->sendsAsItIs('a')) return 0;  // a CR waits for what follows it
    int n = telnet_ ? sentAsTheyAre(bytes, most) : most;
    if (utf8_ || asciiBoxes_) {
        int k = 0;
        while (k < n && !(utf8_ && drawnAsPicture(bytes[k])) && !(asciiBoxes_ && cp437AsciiBox(bytes[k]))) k++;
        n = k;
    }
    std::memcpy(out_ + outTail_, bytes, static_cast<size_t>(n));
    if (n > 0 && outCount() == 0) outSinceUs_ = lastOutUs_;  // a batch begins
    outTail_ += n;
    return n;
}

void ByteChannel::queueData(uint8_t byte) {
    if ((!telnet_ || telnet_->sendsAsItIs(byte)) && outTail_ < static_cast<int>(sizeof out_)) {
        out_[outTail_++] = byte;  // the usual byte: as it is, with room at the end
    } else {
        uint8_t wire[3] = {byte, 0, 0};
        pushWire(wire, telnet_ ? telnet_->send(byte, wire) : 1);
    }
}

int ByteChannel::fromUtf8(uint8_t* data, int count) {
    int n = 0;
    for (int i = 0; i < count; i++) {
        char32_t u;
        if (!utf8In_.feed(data[i], &u)) continue;
        int ch = u < 0x80 ? static_cast<int>(u) : unicodeToCp437(u);
        if (u < 0x80 || ch >= 0x80) data[n++] = static_cast<uint8_t>(ch);
    }
    return n;
}

void ByteChannel::compactOut() {
    if (outHead_ == 0) return;
    std::memmove(out_, out_ + outHead_, outCount());
    outTail_ -= outHead_;
    outHead_ = 0;
}

void ByteChannel::pushWire(const uint8_t* bytes, int count) {
    if (outTail_ + count > static_cast<int>(sizeof out_)) compactOut();
    if (outTail_ + count > static_cast<int>(sizeof out_)) return;  // beyond every limit: lost
    std::memcpy(out_ + outTail_, bytes, count);
    outTail_ += count;
}

void ByteChannel::completeCr() {
    uint8_t nul[1];
    if (telnet_) pushWire(nul, telnet_->completeCr(nul));
}

ByteChannel::Result ByteChannel::flush() {
    batch_ = outBatch;
    if (!crHeld(platformTouchUs())) completeCr();
    while (outCount() > 0) {
        int n = writeSome(out_ + outHead_, outCount());
        if (n < 0) return transient(errno) ? wouldBlock : closed;
        outHead_ += n;
    }
    outHead_ = outTail_ = 0;
    return ok;
}

void ByteChannel::drain(int timeoutMs) {
    completeCr();  // the end of the output: nothing comes after the CR
    int64_t deadlineUs = hostMonotonicUs() + timeoutMs * int64_t{1000};
    while (fd_ >= 0 && outCount() > 0) {
        if (flush() != wouldBlock) return;
        int64_t leftMs = (deadlineUs - hostMonotonicUs()) / 1000;
        if (leftMs <= 0) return;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(leftMs));
    }
}

void ByteChannel::discard() {
    inHead_ = inTail_ = outHead_ = outTail_ = 0;
    utf8In_.reset();
}
