// What hangs on a serial card's line: a modem on a TCP connection, an
// inherited caller socket, a real serial device, or a simulated modem in
// tests. The card (uart.h) sees it the way a UART sees its pins: modem
// status inputs, the DTR and RTS outputs, and a byte stream each way.
#pragma once

#include <poll.h>

#include <cassert>
#include <cstdint>

#include "platform/uart_registers.h"

// A line speaks in the UART's own bits (uart_registers.h): its modem
// status inputs as msrCts, msrDsr, msrRi and msrDcd, and the errors that
// come with a received byte as lsrParityError, lsrFramingError and lsrBreak.

struct LineSide {
    virtual ~LineSide() = default;
    // CTS, DSR, RI and DCD as the line reports them now.
    virtual uint8_t status() = 0;
    // The card's DTR and RTS outputs changed (or were set at power-on).
    virtual void control(bool dtr, bool rts) = 0;
    // The speed and line format the card was programmed with (its line
    // control register value); a real serial device follows them.
    virtual void format(uint32_t bitsPerSecond, uint8_t lineControl) {
        (void)bitsPerSecond;
        (void)lineControl;
    }
    // Hands over the next received byte when one has arrived and the line
    // may pass it on now (a modem holds bytes back while RTS is low).
    virtual bool receive(uint8_t* byte, uint8_t* errors) = 0;
    // Whether bytes on this line take time on a wire of their own (a modem,
    // a serial device), so the chip's character times hold for it; a
    // network connection has none.
    virtual bool hasCharacterTime() { return true; }
    // Whether the card is to carry bytes at its programmed rate both ways
    // (the ",paced" option, a paced simulated modem).
    virtual bool paced() { return false; }
    // Whether a received byte waits that receive would hand over now.
    virtual bool byteWaiting() { return false; }
    // Whether the line can take a byte to send now. A line that cannot take
    // one keeps the card's transmitter busy.
    virtual bool canSend() { return true; }
    virtual void send(uint8_t byte) = 0;
    // send for the first bytes of a run, at least the first: a line may take
    // more at once, up to the byte after which its answers (keepAnswers)
    // would change. Returns how many it took.
    virtual int sendRun(const uint8_t* bytes, int count) {
        (void)count;
        send(bytes[0]);
        return 1;
    }

    // The idle wait's view of the line (see IdleSource in machine.h).
    virtual int pollFd() { return -1; }
    virtual short pollEvents() { return POLLIN; }
    // Times at this seam are microseconds on the machine's clock.
    virtual void service(int64_t nowUs) { (void)nowUs; }
    // The next moment the line changes by itself; INT64_MAX when never.
    // Asked right before the machine waits: lines send what they batched.
    virtual int64_t nextEventUs() { return INT64_MAX; }
    // Asked by the card at the end of each service, once it has taken what
    // it had room for: a line whose caller hung up in that service loses
    // the bytes still waiting behind the hang-up, as a modem does.
    virtual void settle() {}
    // The end of the run: what is still queued goes out, a device gets its
    // old settings back, an inherited connection stays open for the host.
    virtual void release() {}

    // What the card asks on nearly every register access. Some lines'
    // answers change only inside their own calls: a network connection's
    // buffers and connection change only when it sends, takes in or is
    // serviced. Such a line passes each change to keepAnswers, and the card
    // it is fitted to gets a copy in its own state (mirrorAnswersTo), so
    // that a status read costs the card a load rather than a call. Other
    // lines (a serial device, the simulated modem, whose state follows the
    // clock or a test's script) are asked each time.
    struct Answers {
        uint8_t status = 0;
        bool byteWaiting = false;
        bool canSend = true;
        const LineSide* from = nullptr;  // the line that kept them
    };
    bool keepsAnswers() const { return keeps_; }
    // Set by the card the line is fitted to. Once the line is taken out
    // the card never touches it again, so the line may be gone by then. A
    // line taken out may still write its answers into the copy; `from`
    // tells the card they are not its own line's.
    void mirrorAnswersTo(Answers* copy) {
        mirror_ = copy;
        if (copy) *copy = kept_;
    }

    uint8_t statusNow() {
        assert(!keeps_ || kept_.status == status());
        return keeps_ ? kept_.status : status();
    }
    bool byteWaitingNow() {
        assert(!keeps_ || kept_.byteWaiting == byteWaiting());
        return keeps_ ? kept_.byteWaiting : byteWaiting();
    }
    bool canSendNow() {
        assert(!keeps_ || kept_.canSend == canSend());
        return keeps_ ? kept_.canSend : canSend();
    }

protected:
    const Answers& keptAnswers() const { return kept_; }
    void keepAnswers(const Answers& answers) {
        keeps_ = true;
        kept_ = answers;
        kept_.from = this;
        if (mirror_) *mirror_ = kept_;
    }

private:
    bool keeps_ = false;
    Answers kept_;
    Answers* mirror_ = nullptr;
};

// Nothing attached: every modem input is low, bytes sent are lost.
struct EmptyLine final : LineSide {
    uint8_t status() override { return 0; }
    void control(bool, bool) override {}
    bool receive(uint8_t*, uint8_t*) override { return false; }
    void send(uint8_t) override {}
};
