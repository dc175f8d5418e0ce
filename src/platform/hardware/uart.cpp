// The UART's registers and its two directions. Interrupt sources in
// priority order: receiver line status, received data (or, with FIFOs on,
// the character time-out), THR empty, modem status.
#include "platform/hardware/uart.h"

#include "platform/machine/machine.h"
#include "platform/uart_registers.h"

namespace {

// Half bits per character: start bit, data bits, parity, stop bits
// (one and a half for five data bits with two stop bits selected).
int halfBitsPerCharacter(uint8_t lcr) {
    uint8_t wordLength = lcr & lcrWordLengthMask;
    int dataBits = 5 + wordLength;
    int stopHalves = (lcr & lcrTwoStopBits) ? (wordLength == lcrWordLength5 ? 3 : 4) : 2;
    return 2 + 2 * dataBits + ((lcr & lcrParityEnable) ? 2 : 0) + stopHalves;
}

}  // namespace

void Uart::reset(UartKind kind, LineSide* line) {
    *this = Uart{};
    kind_ = kind;
    line_ = line;
    nowUs_ = machine() ? machine()->nowUs() : 0;
    rxActivityUs_ = nowUs_;
    paced_ = line_ && line_->paced();
    if (line_ && line_->keepsAnswers()) line_->mirrorAnswersTo(&answers_);
    if (line_) {
        inputs_ = line_->statusNow() & msrInputs;
        line_->control(true, true);
    }
    lineDtr_ = lineRts_ = true;
    reportFormat();
}

uint8_t Uart::read(int offset, bool* quiet) {
    if (paced_) platformReadClock();  // what a paced card shows depends on the time
    nowUs_ = platformTouchUs();
    bool sideEffect = false;
    // What the receiver shows depends on the bytes its line holds: those
    // it has room for come in now rather than at the next touch point that
    // brings the line up to date (taking them costs no system call).
    int reg = offset & 7;
    bool receiverRead = reg == regLsr || reg == regIir || (reg == regData && !(lcr_ & lcrDlab));
    if (receiverRead && !paced_ && line_ && !loopback() && rxCount_ < capacity() && line_->byteWaitingNow()) {
        takeFromLine();
        sideEffect = true;
    }
    uint8_t value = readRegister(offset & 7, &sideEffect);
    *quiet = !sideEffect && value == lastRead_[offset & 7];
    lastRead_[offset & 7] = value;
    return value;
}

uint8_t Uart::readRegister(int offset, bool* sideEffect) {
    bool dlab = lcr_ & lcrDlab;
    switch (offset) {
        case regData: return dlab ? divisorLow_ : readReceiver(sideEffect);
        case regIer: return dlab ? divisorHigh_ : ier_;
        case regIir: return readIdentification(sideEffect);
        case regLcr: return lcr_;
        case regMcr: return mcr_;
        case regLsr: return readLineStatus(sideEffect);
        case regMsr: return readModemStatus(sideEffect);
        default: return kind_ == UartKind::uart8250 ? 0xFF : scratch_;  // the 8250 has no scratch register
    }
}

bool Uart::write(int offset, uint8_t value) {
    nowUs_ = platformTouchUs();
    bool dlab = lcr_ & lcrDlab;
    switch (offset & 7) {
        case regData:
            if (dlab) {
                divisorLow_ = value;  // the character time-out follows the speed
                return true;
            }
            writeTransmitter(value);
            return (ier_ & ierTransmitEmpty) || loopback();
        case regIer:
            if (dlab) divisorHigh_ = value;
            else writeInterruptEnable(value);
            break;
        case regFcr: writeFifoControl(value); break;
        case regLcr: writeLineControl(value); break;
        case regMcr: writeModemControl(value); break;
        case regLsr:
        case regMsr: break;  // status registers: writes are for factory tests only
        default: scratch_ = value; break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Receiver

uint8_t Uart::readReceiver(bool* sideEffect) {
    if (rxCount_ == 0) return lastReceived_;
    lastReceived_ = rx_[rxHead_].byte;
    rxHead_ = (rxHead_ + 1) % 16;
    rxCount_--;
    rxActivityUs_ = nowUs_;
    latchHeadErrors();
    *sideEffect = true;
    platformInputTaken();
    return lastReceived_;
}

// With FIFOs the error bits describe the byte at the head of the FIFO;
// they stay latched until the line status register is read.
void Uart::latchHeadErrors() {
    if (rxCount_ > 0) lineErrors_ |= rx_[rxHead_].errors;
}

void Uart::receiveByte(uint8_t byte, uint8_t errors) {
    if (rxCount_ == capacity()) {
        // Without FIFOs the new byte overwrites the one waiting; a full
        // FIFO keeps what it holds and loses the new byte.
        lineErrors_ |= lsrOverrun;
        if (fifoOn_) return;
        rx_[rxHead_] = RxEntry{byte, errors};
        lineErrors_ |= errors;
        return;
    }
    rx_[(rxHead_ + rxCount_) % 16] = RxEntry{byte, errors};
    rxCount_++;
    rxActivityUs_ = nowUs_;
    if (rxCount_ == 1) latchHeadErrors();
}

// At the line's pace the card takes what has arrived. A paced line hands
// over one byte per character time, whether or not the receiver has room
// (a byte that finds it full is an overrun).
void Uart::takeFromLine() {
    if (!line_ || loopback()) return;
    uint8_t byte, errors;
    if (!paced_) {
        while (rxCount_ < capacity() && line_->receive(&byte, &errors)) receiveByte(byte, errors);
        return;
    }
    // A byte that comes to a quiet line starts when the card sees it; while
    // the line holds bytes, each is due a character time after the one
    // before, however late the card looks.
    if (lineQuiet_ && rxDueUs_ < nowUs_) rxDueUs_ = nowUs_;
    int64_t woke = platformWokeUs();
    while (rxDueUs_ <= nowUs_ && line_->byteWaitingNow()) {
        // Bytes that fell due while the machine slept for a program that
        // was only polling come in as far as the receiver has room: polling,
        // it would have taken each in time. The rest start again from now,
        // the next a character time on.
        if (rxCount_ == capacity() && rxDueUs_ < woke) {
            rxDueUs_ = nowUs_ + characterTimeUs();
            break;
        }
        if (!line_->receive(&byte, &errors)) break;
        receiveByte(byte, errors);
        rxDueUs_ += characterTimeUs();
    }
    lineQuiet_ = !line_->byteWaitingNow();
}

void Uart::clearReceiver() {
    rxHead_ = rxCount_ = 0;
    rxActivityUs_ = nowUs_;
}

bool Uart::dataAvailable() const { return fifoOn_ ? rxCount_ >= trigger_ : rxCount_ > 0; }

// One character on the wire at the programmed speed and format.
int64_t Uart::characterTimeUs() const {
    uint32_t divisor = (divisorHigh_ << 8) | divisorLow_;
    if (divisor == 0) divisor = 1;
    int64_t bitsPerSecond = uartClockHz / divisor;
    return (1000000LL * halfBitsPerCharacter(lcr_) / 2 + bitsPerSecond / 2) / bitsPerSecond;
}

// The 16550 reports data below the trigger level once nothing has entered
// or left the FIFO for four character times.
int64_t Uart::timeoutDeadlineUs() const { return rxActivityUs_ + 4 * characterTimeUs(); }

// A line without bit times (a network connection) has handed over all it
// had when the card took less than a FIFO's worth, so there is nothing to
// wait four character times for: the time-out is at once.
bool Uart::timedOut() {
    if (!fifoOn_ || rxCount_ == 0) return false;
    if (!line_->hasCharacterTime() && !paced_) return true;
    return nowUs_ >= timeoutDeadlineUs();
}

// ---------------------------------------------------------------------------
// Transmitter

void Uart::writeTransmitter(uint8_t value) {
    thrEmptyPending_ = false;
    if (loopback()) {
        receiveByte(value, 0);  // the transmitter feeds the receiver
        thrEmptyPending_ = true;
        return;
    }
    if (txCount_ == capacity()) return;  // written while full: the byte is lost
    if (txCount_ == 0) txWrittenUs_ = thrWriteTimeUs();
    tx_[(txHead_ + txCount_) % 16] = value;
    txCount_++;
    sendQueued();
}

// The transmitter: a byte leaves THR (or the FIFO) for the line as soon as
// the line can take it. On a paced line it goes through the shift register
// first, one character time per byte: THR frees when its byte moves into
// the shift register, so a driver that writes each byte once THR is empty
// keeps the line busy without a gap.
void Uart::sendQueued() {
    if (txCount_ == 0 || !line_) return;
    while (txCount_ > 0 && line_->canSendNow()) {
        if (paced_) {
            if (shifterFreeUs_ > nowUs_) break;
            int64_t start = shifterFreeUs_ > txWrittenUs_ ? shifterFreeUs_ : txWrittenUs_;
            shifterFreeUs_ = start + characterTimeUs();
            txWrittenUs_ = start;
        }
        line_->send(tx_[txHead_]);
        txHead_ = (txHead_ + 1) % 16;
        txCount_--;
        if (txCount_ == 0) thrFreedUs_ = txWrittenUs_;
    }
    if (txCount_ == 0) thrEmptyPending_ = true;  // the transmitter freed
}

// When a byte written to an empty THR counts as written. If THR was freed
// while the machine slept for a program that was polling it, the program
// would have written the byte at that moment, so on a paced line it is due
// then. A late wake-up costs the line no time: what fell due meanwhile
// goes at once, each byte still a character time after the one before.
int64_t Uart::thrWriteTimeUs() const {
    bool freedInSleep = thrFreedUs_ >= platformSleptFromUs() && thrFreedUs_ < platformWokeUs();
    return paced_ && freedInSleep ? thrFreedUs_ : nowUs_;
}

bool Uart::plainSend(uint8_t value) {
    if (!plainLine() || (lcr_ & lcrDlab) || txCount_ > 0 || !answers_.canSend) return false;
    nowUs_ = platformTouchUs();
    line_->send(value);
    thrEmptyPending_ = true;  // the transmitter freed at once
    return true;
}

int Uart::quietSendRun(int msrReads, uint8_t msrBits, const uint8_t* bytes, int count) {
    int sent = 0;
    while (sent < count && quietSendReady(msrReads, msrBits)) {
        // The reads stay quiet and the sends plain for as long as the
        // line's answers stay as they are: the line takes that many at once.
        nowUs_ = platformTouchUs();
        sent += line_->sendRun(bytes + sent, count - sent);
        thrEmptyPending_ = true;
    }
    return sent;
}

bool Uart::shifting() const { return paced_ && shifterFreeUs_ > nowUs_; }

void Uart::clearTransmitter() {
    bool hadBytes = txCount_ > 0;
    txHead_ = txCount_ = 0;
    if (hadBytes) thrEmptyPending_ = true;
}

// ---------------------------------------------------------------------------
// Interrupts

void Uart::writeInterruptEnable(uint8_t value) {
    value &= ierAllSources;
    bool thrEnabled = !(ier_ & ierTransmitEmpty) && (value & ierTransmitEmpty);
    ier_ = value;
    // Enabling the THR-empty interrupt while the transmitter is free
    // raises it at once; disabling it forgets a pending one.
    if (thrEnabled) thrEmptyPending_ = txCount_ == 0;
    if (!(value & ierTransmitEmpty)) thrEmptyPending_ = false;
}

uint8_t Uart::identification() {
    uint8_t id = iirNoInterrupt;
    if ((ier_ & ierLineStatus) && (lineErrors_ & lsrErrorBits)) id = iirLineStatus;
    else if ((ier_ & ierReceived) && dataAvailable()) id = iirReceived;
    else if ((ier_ & ierReceived) && timedOut()) id = iirCharacterTimeout;
    else if ((ier_ & ierTransmitEmpty) && thrEmptyPending_) id = iirTransmitEmpty;
    else if ((ier_ & ierModemStatus) && deltas_) id = iirModemStatus;
    return fifoOn_ ? id | iirFifosOn : id;
}

uint8_t Uart::readIdentification(bool* sideEffect) {
    uint8_t id = identification();
    if ((id & ~iirFifosOn) == iirTransmitEmpty) {  // reading IIR that reports THR empty acknowledges it
        thrEmptyPending_ = false;
        *sideEffect = true;
    }
    return id;
}

// On a PC card the OUT2 pin gates the interrupt onto the bus. In loopback
// the pins are at rest, OUT2 with them, so the chip's own interrupts reach
// no controller.
bool Uart::irqLine() { return (mcr_ & mcrOut2) && !loopback() && !(identification() & iirNoInterrupt); }

// ---------------------------------------------------------------------------
// FIFO, line and modem control

void Uart::writeFifoControl(uint8_t value) {
    if (kind_ != UartKind::uart16550) return;  // no FIFO control register
    bool enable = value & fcrEnable;
    if (enable != fifoOn_) {  // switching the FIFOs empties both
        clearReceiver();
        clearTransmitter();
        fifoOn_ = enable;
    }
    if (!enable) return;  // the other bits take effect only with bit 0 set
    if (value & fcrClearReceiver) clearReceiver();
    if (value & fcrClearTransmitter) clearTransmitter();
    static const int triggers[4] = {1, 4, 8, 14};  // fcrTrigger1 ... fcrTrigger14
    trigger_ = triggers[(value & fcrTriggerMask) >> fcrTriggerShift];
}

void Uart::writeLineControl(uint8_t value) {
    lcr_ = value;
    reportFormat();
}

// The line follows the speed and format once they change.
void Uart::reportFormat() {
    uint32_t divisor = (divisorHigh_ << 8) | divisorLow_;
    uint32_t speed = uartClockHz / (divisor ? divisor : 1);
    uint8_t format = lcr_ & lcrFormatMask;
    if (speed == reportedSpeed_ && format == reportedFormat_) return;
    reportedSpeed_ = speed;
    reportedFormat_ = format;
    if (line_) line_->format(speed, format);
}

void Uart::writeModemControl(uint8_t value) {
    mcr_ = value & mcrAllBits;
    updateInputs();
    // In loopback the modem outputs on the line are forced inactive: a
    // modem sees DTR and RTS drop until the card leaves loopback.
    if (!line_) return;
    bool dtr = !loopback() && (mcr_ & mcrDtr), rts = !loopback() && (mcr_ & mcrRts);
    if (dtr == lineDtr_ && rts == lineRts_) return;
    lineDtr_ = dtr;
    lineRts_ = rts;
    line_->control(dtr, rts);
}

// The modem inputs: from the line, or in loopback from the card's own
// outputs (RTS as CTS, DTR as DSR, OUT1 as RI, OUT2 as DCD).
void Uart::updateInputs() {
    uint8_t next;
    if (loopback()) {
        next = static_cast<uint8_t>(((mcr_ & mcrRts) ? msrCts : 0) | ((mcr_ & mcrDtr) ? msrDsr : 0) |
                                    ((mcr_ & mcrOut1) ? msrRi : 0) | ((mcr_ & mcrOut2) ? msrDcd : 0));
    } else {
        next = line_ ? (line_->statusNow() & msrInputs) : 0;
    }
    uint8_t changed = inputs_ ^ next;
    if (changed & msrCts) deltas_ |= msrDeltaCts;
    if (changed & msrDsr) deltas_ |= msrDeltaDsr;
    if ((inputs_ & msrRi) && !(next & msrRi)) deltas_ |= msrTrailingRi;  // trailing edge only
    if (changed & msrDcd) deltas_ |= msrDeltaDcd;
    inputs_ = next;
}

// ---------------------------------------------------------------------------
// Status registers

uint8_t Uart::readLineStatus(bool* sideEffect) {
    if (paced_) {  // the status follows the wire's time
        sendQueued();
        takeFromLine();
    }
    uint8_t lsr = lineErrors_ & lsrErrorBits;
    if (rxCount_ > 0) lsr |= lsrDataReady;
    if (txCount_ == 0) lsr |= lsrThrEmpty;
    if (txCount_ == 0 && !shifting()) lsr |= lsrTransmitterEmpty;
    if (fifoOn_) {
        for (int i = 0; i < rxCount_; i++)
            if (rx_[(rxHead_ + i) % 16].errors) lsr |= lsrFifoError;
    }
    if (lineErrors_) *sideEffect = true;
    lineErrors_ = 0;
    return lsr;
}

uint8_t Uart::readModemStatus(bool* sideEffect) {
    updateInputs();
    uint8_t msr = inputs_ | deltas_;
    if (deltas_) *sideEffect = true;
    deltas_ = 0;
    return msr;
}

// ---------------------------------------------------------------------------
// Time and the line

bool Uart::service(int64_t nowUs) {
    if (!line_) return false;
    nowUs_ = nowUs;
    line_->service(nowUs);
    uint8_t deltas = deltas_;
    int rxCount = rxCount_, txCount = txCount_;
    updateInputs();
    takeFromLine();
    sendQueued();
    line_->settle();
    bool timing = fifoOn_ && rxCount_ > 0;  // the time-out comes with time alone
    return deltas_ != deltas || rxCount_ != rxCount || txCount_ != txCount || timing;
}

int64_t Uart::nextEventUs() {
    int64_t next = line_ ? line_->nextEventUs() : INT64_MAX;
    // Bytes the line holds that the receiver has room for come in now.
    if (!paced_ && line_ && !loopback() && rxCount_ < capacity() && line_->byteWaitingNow()) return nowUs_;
    if (fifoOn_ && rxCount_ > 0 && !timedOut() && timeoutDeadlineUs() < next) next = timeoutDeadlineUs();
    if (paced_ && txCount_ > 0 && shifterFreeUs_ < next) next = shifterFreeUs_;
    if (paced_ && line_ && line_->byteWaitingNow() && rxDueUs_ < next) next = rxDueUs_;
    return next;
}
