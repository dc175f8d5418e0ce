// One PC serial card: an 8250, 16450 or 16550 UART behind eight I/O ports,
// its line side (line_side.h) on the other end. Registers behave as the
// data sheets give them: the divisor latch behind DLAB, the interrupt
// enable and identification registers with their priorities, the 16550's
// FIFOs and character time-out, line and modem control and status, the
// scratch register. Time is the line's. On a line without bit times (a
// network connection) a byte written to THR goes to the line at once when
// the line can take it, and waits in THR or the transmit FIFO while it
// cannot. There the FIFO's character time-out ends as soon as the line has
// handed over what it had. A paced line runs at the programmed rate both
// ways: the transmitter is busy a character time per byte, received bytes
// come a character time apart, and a receiver not read in time overruns.
#pragma once

#include <cstdint>

#include "platform/hardware/line_side.h"
#include "platform/uart_registers.h"

enum class UartKind : uint8_t { uart8250, uart16450, uart16550 };

struct Uart {
    // Power-on state as a host leaves a port it has used: MCR 0Bh (DTR,
    // RTS, OUT2), IER 0, 8N1 at 38400, FIFOs off, the modem inputs as the
    // line reports them.
    void reset(UartKind kind, LineSide* line);

    // Register access at base + offset (0-7). quiet is set when the read
    // found nothing new: the same value as the last read there and no state
    // taken or cleared by it, so a program that keeps polling may idle.
    uint8_t read(int offset, bool* quiet);
    // Returns whether the write may have changed the interrupt output (a
    // byte for the transmitter changes only the THR-empty source).
    bool write(int offset, uint8_t value);

    // A program that sends polls LSR for THR empty and MSR for CTS and the
    // carrier before each byte, and almost always finds what it found
    // before. On a line that keeps its answers (no call needed to ask it)
    // and is not paced or in loopback, such a read is answered here from
    // the card's own state. True, with the value, when it shows nothing new:
    // the same value as the last read there, no byte to take in, no error
    // to report, no modem input changed. That is exactly when read() would
    // call it quiet and change nothing. Otherwise false, and read() takes
    // it.
    bool quietStatusRead(int offset, uint8_t* value) {
        if (!plainLine()) return false;
        if (offset == regLsr) {
            if (rxCount_ > 0 || lineErrors_ || answers_.byteWaiting) return false;
            uint8_t lsr = txCount_ == 0 ? lsrThrEmpty | lsrTransmitterEmpty : 0;
            if (lsr != lastRead_[regLsr]) return false;
            *value = lsr;
            return true;
        }
        if (offset == regMsr) {
            if (deltas_ || (answers_.status & msrInputs) != inputs_ || inputs_ != lastRead_[regMsr]) return false;
            *value = inputs_;
            return true;
        }
        return false;
    }
    // A byte for the transmitter on such a line when THR is empty and the
    // line takes it: straight to the line, as write() would send it. False
    // (nothing done) otherwise.
    bool plainSend(uint8_t value);
    // Bytes sent as a polling sender sends each: msrReads reads of MSR that
    // show msrBits, a read of LSR that shows THR empty, then the write to
    // THR. Takes each only while all of those are quiet reads and plain
    // sends as above; returns how many it took.
    int quietSendRun(int msrReads, uint8_t msrBits, const uint8_t* bytes, int count);
    // Whether quietSendRun would take the next byte; asks nothing of the line.
    bool quietSendReady(int msrReads, uint8_t msrBits) {
        uint8_t value;
        if (msrReads > 0 && (!quietStatusRead(regMsr, &value) || (value & msrBits) != msrBits)) return false;
        if (!quietStatusRead(regLsr, &value) || !(value & lsrThrEmpty)) return false;
        return plainLine() && !(lcr_ & lcrDlab) && txCount_ == 0 && answers_.canSend;  // as plainSend
    }
    bool thrInterruptEnabled() const { return ier_ & ierTransmitEmpty; }

    // The UART's interrupt output gated by OUT2, as it reaches the bus.
    bool irqLine();

    // Brings the receiver, transmitter and modem inputs up to date with the
    // line (and the line with the real connection behind it). Returns
    // whether the interrupt output may have changed.
    bool service(int64_t nowUs);
    // When the card next changes by itself (the character time-out, a paced
    // line's next byte either way), in microseconds.
    int64_t nextEventUs();

    LineSide* line() { return line_; }
    UartKind kind() const { return kind_; }

private:
    struct RxEntry {
        uint8_t byte, errors;
    };

    int capacity() const { return fifoOn_ ? 16 : 1; }
    uint8_t readRegister(int offset, bool* sideEffect);
    uint8_t readReceiver(bool* sideEffect);
    uint8_t readIdentification(bool* sideEffect);
    uint8_t readLineStatus(bool* sideEffect);
    uint8_t readModemStatus(bool* sideEffect);
    void writeTransmitter(uint8_t value);
    void writeInterruptEnable(uint8_t value);
    void writeFifoControl(uint8_t value);
    void writeLineControl(uint8_t value);
    void writeModemControl(uint8_t value);

    uint8_t identification();
    bool dataAvailable() const;
    bool timedOut();
    int64_t characterTimeUs() const;
    int64_t timeoutDeadlineUs() const;
    bool shifting() const;
    int64_t thrWriteTimeUs() const;
    void receiveByte(uint8_t byte, uint8_t errors);
    void takeFromLine();
    void sendQueued();
    void clearReceiver();
    void clearTransmitter();
    void latchHeadErrors();
    void updateInputs();
    void reportFormat();
    bool loopback() const { return mcr_ & mcrLoopback; }
    bool plainLine() const { return answers_.from && answers_.from == line_ && !paced_ && !loopback(); }

    bool paced_ = false;           // the line runs at the programmed rate
    LineSide::Answers answers_;    // kept by the line (from: it), when it keeps them
    UartKind kind_ = UartKind::uart16550;
    LineSide* line_ = nullptr;
    uint8_t ier_ = 0, lcr_ = lcrWordLength8, mcr_ = mcrDtr | mcrRts | mcrOut2, scratch_ = 0;
    uint8_t divisorLow_ = 3, divisorHigh_ = 0;
    bool fifoOn_ = false;
    int trigger_ = 1;

    RxEntry rx_[16] = {};
    int rxHead_ = 0, rxCount_ = 0;
    uint8_t lastReceived_ = 0;
    uint8_t lineErrors_ = 0;       // OE, PE, FE, BI latched until LSR is read
    int64_t rxActivityUs_ = 0;     // a byte last entered or left the receiver
    int64_t rxDueUs_ = 0;          // paced: when the line's next byte arrives
    bool lineQuiet_ = true;        // paced: the line held no byte when last looked at
    int64_t nowUs_ = 0;            // the machine's clock as the card last saw it

    uint8_t tx_[16] = {};
    int txHead_ = 0, txCount_ = 0;
    bool thrEmptyPending_ = false; // THR-empty interrupt source
    int64_t txWrittenUs_ = 0;      // paced: when the byte at THR's head was written
    int64_t shifterFreeUs_ = 0;    // paced: when the shift register is done
    int64_t thrFreedUs_ = -1;      // paced: when THR last moved its byte on

    uint8_t inputs_ = 0;           // CTS, DSR, RI, DCD
    uint8_t deltas_ = 0;           // MSR bits 0-3
    uint8_t lastRead_[8] = {};
    uint32_t reportedSpeed_ = 0;
    uint8_t reportedFormat_ = 0xFF;
    bool lineDtr_ = false, lineRts_ = false;
};
