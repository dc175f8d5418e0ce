// The serial cards on the PC's bus: which ports each answers, the IRQ
// line each drives (cards on the same IRQ share it, as on the ISA bus), and
// the line each card owns when one was made for it.
#include "platform/hardware/serial_hw.h"

#include "platform/hardware/pic.h"
#include "platform/machine/machine.h"

namespace {

struct Card;

// The card as the idle wait sees it: its line's descriptor and deadlines.
struct CardSource final : IdleSource {
    Card* card = nullptr;
    int pollFd() override;
    short pollEvents() override;
    void service(int64_t nowUs) override;
    int64_t nextEventUs() override;
};

struct Card {
    bool fitted = false;
    bool irqOut = false;  // the card's interrupt output as last seen
    int irq = 0;
    Uart uart;
    CardSource source;
    LineSide* owned = nullptr;  // a line made from the environment
};

Card cards[comPortsOnBus];
// The fitted card that answers each block of eight ports below 400h (the
// decoding a card's address switches do), so a port access finds its card
// with one load; null where no card answers.
Card* cardByBlock[0x400 / comPortSpan];
EmptyLine nothingAttached;
bool released = false;

// The level of every IRQ line a card drives: high while any card on it
// has its interrupt output active and let through by OUT2.
void updateIrqLines() {
    bool used[16] = {}, level[16] = {};
    for (Card& c : cards) {
        if (!c.fitted) continue;
        used[c.irq] = true;
        c.irqOut = c.uart.irqLine();
        if (c.irqOut) level[c.irq] = true;
    }
    for (int irq = 0; irq < 16; irq++)
        if (used[irq]) picSetLine(irq, level[irq]);
}

// After an access to one card only its own output can have changed; the
// line it shares is driven anew only when that output did.
void updateIrqLine(Card& card) {
    bool out = card.uart.irqLine();
    if (out == card.irqOut) return;
    card.irqOut = out;
    bool level = false;
    for (const Card& c : cards)
        if (c.fitted && c.irq == card.irq && c.irqOut) level = true;
    picSetLine(card.irq, level);
}

Card* cardAt(uint16_t port) { return port < 0x400 ? cardByBlock[port / comPortSpan] : nullptr; }

void decodeAddresses() {
    for (Card*& c : cardByBlock) c = nullptr;
    for (int i = 0; i < comPortsOnBus; i++)
        if (cards[i].fitted) cardByBlock[comBaseAddresses[i] / comPortSpan] = &cards[i];
}

int CardSource::pollFd() { return card->uart.line()->pollFd(); }
short CardSource::pollEvents() { return card->uart.line()->pollEvents(); }
int64_t CardSource::nextEventUs() { return card->uart.nextEventUs(); }

void CardSource::service(int64_t nowUs) {
    if (card->uart.service(nowUs)) updateIrqLine(*card);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fitting cards

void serialCardRemove(int com) {
    if (com < 1 || com > 4 || !cards[com - 1].fitted) return;
    Card& c = cards[com - 1];
    machineRemoveSource(&c.source);
    c.fitted = false;
    decodeAddresses();
    picSetLine(c.irq, false);
    updateIrqLines();
}

void serialCardFit(int com, LineSide* line, UartKind kind, int irq) {
    if (com < 1 || com > 4) return;
    serialCardRemove(com);
    Card& c = cards[com - 1];
    c.fitted = true;
    decodeAddresses();
    c.irq = irq ? irq : comIrqLine(com);
    c.uart.reset(kind, line ? line : &nothingAttached);
    c.source.card = &c;
    machineAddSource(&c.source);
    updateIrqLines();
}

void serialCardFitOwned(int com, LineSide* line, UartKind kind, int irq) {
    if (com < 1 || com > 4) return;
    serialCardFit(com, line, kind, irq);
    cards[com - 1].owned = line;
}

void serialHardwareReset() {
    for (int com = 1; com <= 4; com++) {
        Card& c = cards[com - 1];
        if (c.owned && !released) c.owned->release();
        serialCardRemove(com);
        delete c.owned;
        c.owned = nullptr;
    }
    released = false;
}

void serialHardwareRelease() {
    if (released) return;
    released = true;
    for (Card& c : cards)
        if (c.fitted) c.uart.line()->release();
}

bool serialPortRead(uint16_t port, uint8_t* value, bool* quiet) {
    Card* c = cardAt(port);
    if (!c) return false;
    *value = c->uart.read(port & (comPortSpan - 1), quiet);
    if (!*quiet) updateIrqLine(*c);  // a read that changed nothing leaves the output as it was
    return true;
}

bool serialQuietStatusRead(uint16_t port, uint8_t* value) {
    Card* c = cardAt(port);
    return c && c->uart.quietStatusRead(port & (comPortSpan - 1), value);
}

bool serialPlainSend(uint16_t port, uint8_t value) {
    Card* c = cardAt(port);
    if (!c || (port & (comPortSpan - 1)) != regData || !c->uart.plainSend(value)) return false;
    if (c->uart.thrInterruptEnabled()) updateIrqLine(*c);
    return true;
}

namespace {
Card* quietSender(uint16_t base) {
    Card* c = cardAt(base);
    return c && (base & (comPortSpan - 1)) == 0 && !c->uart.thrInterruptEnabled() ? c : nullptr;
}
}  // namespace

int serialQuietSendRun(uint16_t base, int msrReads, uint8_t msrBits, const uint8_t* bytes, int count) {
    Card* c = quietSender(base);
    return c ? c->uart.quietSendRun(msrReads, msrBits, bytes, count) : 0;
}

bool serialQuietSendReady(uint16_t base, int msrReads, uint8_t msrBits) {
    Card* c = quietSender(base);
    return c && c->uart.quietSendReady(msrReads, msrBits);
}

bool serialPortWrite(uint16_t port, uint8_t value) {
    Card* c = cardAt(port);
    if (!c) return false;
    if (c->uart.write(port & (comPortSpan - 1), value)) updateIrqLine(*c);
    return true;
}
