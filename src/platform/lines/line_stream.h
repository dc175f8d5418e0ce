// A byte stream on a descriptor (a socket, a terminal, a serial device)
// with a bounded buffer each way. It never blocks and never changes the
// descriptor's flags: sockets are read and written with MSG_DONTWAIT, other
// descriptors in blocking mode only after poll has said they are ready.
// Bytes the card sends are gathered and written in batches, so output costs
// a system call per batch rather than per character. The first byte after a
// quiet spell goes out at once with what was gathered before it, and so
// does the first after the machine has waited (as for a key) or after the
// program took a received byte (an answer to it, an echo): an echo is not
// held back. The bytes that follow close behind it wait at most batchAgeUs.
// On a socket, output that keeps coming is written in batches that grow,
// so that a long display costs few system calls.
#pragma once

#include <cstdint>

#include "platform/charset/utf8.h"
#include "platform/lines/telnet.h"

struct ByteChannel {
    static constexpr int inCapacity = 4096;
    // Output the channel holds at most before it takes no more (CTS low):
    // a socket's, and a terminal's or serial device's, which drains slowly.
    static constexpr int outCapacity = 65536;
    static constexpr int deviceOutCapacity = 16384;
    // Gathered output is written once this much is waiting; on a socket,
    // each batch that fills up with output still coming doubles the next,
    // up to mostBatch, and any other write starts again from outBatch.
    static constexpr int outBatch = 4096;
    static constexpr int mostBatch = 32768;
    // No byte waits longer than this to be written; after this long without
    // output the next byte is written at once.
    static constexpr int64_t batchAgeUs = 200;

    enum Result { ok, wouldBlock, closed };

    // telnet: when given, received bytes pass through it (its answers join
    // the output) and sent bytes are escaped.
    void attach(int fd, Telnet* telnet);
    // The caller's terminal reads and writes UTF-8 (the utf8 line option).
    // Each byte sent that the local screen shows as a character goes out as
    // that character in UTF-8: 80h-FFh, 7Fh, and the pictures of 01h-1Fh
    // (all but BEL, BS, TAB, LF, CR and Esc, which act there). Each
    // character received comes in as its CP437 byte from 80h up, or not at
    // all when CP437 has none; a picture never comes in as a control code.
    // ASCII passes as it is both ways.
    void carryUtf8(bool on) { utf8_ = on; }
    // Line, box and block characters (B0h-DFh) go out as their ASCII
    // stand-ins (cp437AsciiBox), for a terminal that cannot draw them in a
    // column each.
    void drawBoxesInAscii(bool on) { asciiBoxes_ = on; }
    // Forgets the descriptor (closed, or handed back) and what is buffered.
    void detach() {
        fd_ = -1;
        discard();
    }
    // Forgets the descriptor but keeps the received data still waiting.
    void detachKeepingInput() {
        fd_ = -1;
        outHead_ = outTail_ = 0;
    }
    void discardInput() { inHead_ = inTail_ = 0; }
    int fd() const { return fd_; }
    bool isSocket() const { return socket_; }

    // Received data waiting to be taken.
    int inCount() const { return inTail_ - inHead_; }
    // Whether the next fill would read: input is read in large pieces,
    // once half the buffer has been taken.
    bool wantsInput() const { return fd_ >= 0 && inCount() <= inCapacity / 2; }
    bool pop(uint8_t* byte);
    // One read of whatever has arrived, as much as the input buffer holds.
    // On a socket, a peer that has hung up is found by the same read that
    // takes the last bytes it sent before the close, however many more
    // wait behind them: the result is closed, and what was read is kept.
    // A read that finds nothing is not tried again within the same
    // millisecond unless the machine has waited since (waited), so a
    // program that polls the card in a tight loop costs no system call per
    // poll, and the read after a wait takes what ended it.
    Result fill(int64_t nowUs);
    bool readDue(int64_t nowUs) const { return waited_ || nowUs / 1000 != emptyReadMs_; }
    void waited() { waited_ = waitedSinceOut_ = true; }
    // Whether the peer has gone (hang-up or end of file), found without
    // reading; asked as sparingly as fill.
    bool peerGone(int64_t nowUs);

    // Room for one more byte of data (up to four on the wire: three of
    // UTF-8 and the NUL that telnet's CR may still need).
    bool outRoom() const { return capacity_ - outCount() >= 4; }
    int outCount() const { return outTail_ - outHead_; }
    // Gathers a byte to send; a full batch is written at once.
    Result queue(uint8_t byte);
    // The same for a byte that goes as it is, neither UTF-8 nor an ASCII
    // box (a question to the caller's terminal); telnet still applies.
    Result queueAsItIs(uint8_t byte);
    // queue() for the first bytes of a run that each go as they are (no
    // telnet form but CR LF's, no UTF-8 form), right behind a byte queue() took at this
    // touch time, while the batch stays short of full with room to spare;
    // returns how many it took (none of them writes anything).
    int queuePlain(const uint8_t* bytes, int count);
    void pushWire(const uint8_t* bytes, int count);
    // Writes what the descriptor takes now.
    Result flush();
    // Writes the batch once it is batchAgeUs old (machine time).
    // Also once a CR held back from its NUL (holdCrFor) is due.
    Result flushIfDue(int64_t nowUs) {
        bool batchDue = outCount() > 0 && nowUs - outSinceUs_ >= batchAgeUs;
        return batchDue || nowUs >= crDueUs() ? flush() : ok;
    }
    // On a line that carries bytes at a card's pace, the byte after a CR
    // comes a character time after it: a write in between sends the CR
    // and leaves the NUL it may need to that byte, for up to holdUs after
    // the CR came, so that a CR LF goes out as CR LF and takes the card's
    // two character times (0: a write completes the CR at once).
    void holdCrFor(int64_t holdUs) { crHoldUs_ = holdUs; }
    // When a CR held back from its NUL is due to get it; INT64_MAX when none.
    int64_t crDueUs() const {
        return crHoldUs_ > 0 && telnet_ && telnet_->crWaiting() ? crSinceUs_ + crHoldUs_ : INT64_MAX;
    }
    bool crHeld(int64_t nowUs) const { return crDueUs() != INT64_MAX && nowUs < crDueUs(); }
    // Writes what is waiting, waiting at most timeoutMs of real time for
    // the descriptor (used at the end of a run and before a hang-up).
    void drain(int timeoutMs);
    void discard();

private:
    // Gives a CR sent in telnet text mode the NUL it still needs.
    void completeCr();
    void queueData(uint8_t byte);
    // Received data from UTF-8 to CP437, in place; returns the new count.
    int fromUtf8(uint8_t* data, int count);
    void compactOut();
    Result fillNow();
    bool hungUp() const;  // a socket's peer has closed or reset; a terminal's other end has gone
    int readSome(uint8_t* buffer, int count);
    int writeSome(const uint8_t* buffer, int count);

    int fd_ = -1;
    bool socket_ = false;
    bool nonBlocking_ = false;
    int capacity_ = deviceOutCapacity;
    int batch_ = outBatch;  // what the next batch is written at
    Telnet* telnet_ = nullptr;
    bool utf8_ = false;
    bool asciiBoxes_ = false;
    int64_t crHoldUs_ = 0;    // holdCrFor
    int64_t crSinceUs_ = 0;   // when the CR that waits for what follows it came
    Utf8Reader utf8In_;  // a character that came in pieces
    uint8_t in_[inCapacity];
    int inHead_ = 0, inTail_ = 0;
    uint8_t out_[outCapacity + Telnet::replyCapacity];  // telnet answers may go beyond the data limit
    int outHead_ = 0, outTail_ = 0;
    int64_t outSinceUs_ = 0;   // when the oldest gathered byte came
    int64_t lastOutUs_ = INT64_MIN / 2;  // when output last came
    int64_t emptyReadMs_ = -1; // the last read that found nothing
    bool waited_ = false;
    bool waitedSinceOut_ = true;  // the machine waited since output last came
    uint32_t inputsSeen_ = 0;     // platformInputsTaken when output last came
};
