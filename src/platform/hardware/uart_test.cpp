// The virtual UART through its I/O ports: what a driver's detection reads
// from each kind, the divisor latch, interrupt identification and its
// priorities, the 16550's character time-out, loopback, the THR-empty
// source, and the quick answers for a line that keeps its own.
#include "platform/hardware/uart.h"

#include <gtest/gtest.h>

#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/testing/clock_machine.h"
#include "platform/testing/sim_modem.h"

namespace {

class Uart16x50 : public SerialHardwareTest {};

TEST_F(Uart16x50, DetectionReadsWhatEachKindAndAnEmptyPortGive) {
    struct Case {
        const char* name;
        bool fitted;
        UartKind kind;
        uint8_t iirAfterFifoEnable, scratchAfter7B;
    };
    const Case cases[] = {
        {"16550", true, UartKind::uart16550, 0xC1, 0x7B},
        {"16450", true, UartKind::uart16450, 0x01, 0x7B},
        {"8250", true, UartKind::uart8250, 0x01, 0xFF},
        {"no card", false, UartKind::uart16550, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serialCardRemove(1);
        if (c.fitted) serialCardFit(1, nullptr, c.kind);
        out(1, regIir, 0x81);  // FIFOs on, trigger 8
        EXPECT_EQ(in(1, regIir), c.iirAfterFifoEnable);
        out(1, regScratch, 0x7B);
        EXPECT_EQ(in(1, regScratch), c.scratchAfter7B);
    }
}

TEST_F(Uart16x50, PowersUpAsAHostLeftItAndAliasesTheDivisorBehindDlab) {
    static SimModem modem;
    simModemInit(&modem);
    simModemReceive(&modem, pc.now, "r");
    serialCardFit(1, &modem);
    advance(0);
    EXPECT_EQ(in(1, regMcr), 0x0B);
    EXPECT_EQ(in(1, regIer), 0x00);
    EXPECT_EQ(in(1, regLcr), 0x03);
    EXPECT_EQ(in(1, regMsr), 0xB0);  // DCD, DSR, CTS, no change pending
    EXPECT_EQ(in(1, regIir), 0x01);

    out(1, regIer, 0x05);
    out(1, regLcr, 0x83);
    EXPECT_EQ(in(1, regData), 0x03);  // 38400
    EXPECT_EQ(in(1, regIer), 0x00);
    out(1, regData, 0x0C);
    out(1, regIer, 0x00);
    EXPECT_EQ(in(1, regLsr), 0x61);  // the received byte waits behind the latch
    EXPECT_EQ(modem.sentTotal, 0);

    out(1, regLcr, 0x03);
    EXPECT_EQ(in(1, regIer), 0x05);
    EXPECT_EQ(in(1, regData), 'r');
    out(1, regData, 't');
    EXPECT_EQ(simModemSentText(&modem), "t");
    out(1, regLcr, 0x83);
    EXPECT_EQ(in(1, regData), 0x0C);
    EXPECT_EQ(in(1, regIer), 0x00);
    out(1, regIer, 0xFF);  // IER keeps bits 0-3 only
    out(1, regLcr, 0x03);
    out(1, regIer, 0xFF);
    EXPECT_EQ(in(1, regIer), 0x0F);
    out(1, regMcr, 0xFF);  // MCR keeps bits 0-4
    EXPECT_EQ(in(1, regMcr), 0x1F);
}

// Every source pending at once in loopback: each is reported in priority
// order and cleared by the access the data sheet names.
TEST_F(Uart16x50, InterruptIdentificationFollowsPriorityAndClearing) {
    struct Case {
        const char* name;
        UartKind kind;
        bool fifo;
        const char* sent;    // in loopback; the last one overruns
        const char* kept;    // what the receiver holds afterwards
    };
    const Case cases[] = {
        {"8250", UartKind::uart8250, false, "ab", "b"},
        {"16450", UartKind::uart16450, false, "ab", "b"},
        {"16550 FIFO", UartKind::uart16550, true, "abcdefghijklmnopq", "abcdefghijklmnop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serialCardFit(1, nullptr, c.kind);
        uint8_t fifoBits = c.fifo ? 0xC0 : 0x00;
        if (c.fifo) out(1, regIir, 0x01);  // trigger level 1
        out(1, regMcr, 0x18);              // loopback, OUT2 (seen as DCD)
        out(1, regIer, 0x0F);
        for (const char* p = c.sent; *p; p++) out(1, regData, static_cast<uint8_t>(*p));

        EXPECT_EQ(in(1, regIir), fifoBits | 0x06);  // overrun
        EXPECT_EQ(in(1, regLsr), 0x63);             // data, overrun, THR and transmitter empty
        EXPECT_EQ(in(1, regIir), fifoBits | 0x04);  // data
        EXPECT_EQ(received(1), c.kept);
        EXPECT_EQ(in(1, regIir), fifoBits | 0x02);  // THR empty; this read acknowledges it
        EXPECT_EQ(in(1, regIir), fifoBits | 0x00);  // modem status
        EXPECT_EQ(in(1, regMsr), 0x88);             // DCD rose
        EXPECT_EQ(in(1, regIir), fifoBits | 0x01);
        EXPECT_EQ(in(1, regLsr), 0x60);
    }
}

TEST_F(Uart16x50, FifoReportsDataBelowTheTriggerAfterFourCharacterTimes) {
    serialCardFit(1, nullptr, UartKind::uart16550);
    out(1, regLcr, 0x83);
    out(1, regData, 96);  // 1200 bits/s: four 8N1 characters take 33.3 ms
    out(1, regIer, 0);
    out(1, regLcr, 0x03);
    out(1, regIir, 0x81);  // FIFOs on, trigger 8
    out(1, regMcr, 0x18);
    out(1, regIer, 0x01);
    for (char ch : std::string("abc")) out(1, regData, static_cast<uint8_t>(ch));
    EXPECT_EQ(machineNextSourceEvent(), pc.now + 34);  // the idle wait wakes for it
    advance(33);
    EXPECT_EQ(in(1, regIir), 0xC1);
    advance(1);
    EXPECT_EQ(in(1, regIir), 0xCC);

    EXPECT_EQ(in(1, regData), 'a');  // a read starts the four character times again
    EXPECT_EQ(in(1, regIir), 0xC1);
    advance(33);
    EXPECT_EQ(in(1, regIir), 0xC1);
    advance(1);
    EXPECT_EQ(in(1, regIir), 0xCC);

    for (char ch : std::string("defghi")) out(1, regData, static_cast<uint8_t>(ch));
    EXPECT_EQ(in(1, regIir), 0xC4);  // eight waiting: the trigger level
    out(1, regIir, 0x83);            // empty the receive FIFO
    EXPECT_EQ(in(1, regLsr) & 0x01, 0);
    EXPECT_EQ(in(1, regIir), 0xC1);
    advance(100);
    EXPECT_EQ(in(1, regIir), 0xC1);

    out(1, regIir, 0x00);  // FIFOs off: no FIFO bits, no time-out
    out(1, regData, 'z');
    EXPECT_EQ(in(1, regIir), 0x04);
}

TEST_F(Uart16x50, LoopbackWiresTheOutputsToTheInputsAndRestsTheLine) {
    static SimModem modem;
    simModemInit(&modem);
    serialCardFit(1, &modem);
    advance(0);
    in(1, regMsr);
    struct Case {
        uint8_t mcr, msr;
    };
    const Case cases[] = {
        {0x10, 0x00}, {0x12, 0x10}, {0x11, 0x20}, {0x14, 0x40}, {0x18, 0x80}, {0x1F, 0xF0},
    };
    for (const Case& c : cases) {
        out(1, regMcr, c.mcr);
        EXPECT_EQ(in(1, regMsr) & 0xF0, c.msr) << "MCR " << int(c.mcr);
    }
    out(1, regMcr, 0x14);
    in(1, regMsr);
    out(1, regMcr, 0x10);
    EXPECT_EQ(in(1, regMsr), 0x04);  // RI's trailing edge

    out(1, regData, 'x');
    EXPECT_EQ(received(1), "x");
    EXPECT_EQ(modem.sentTotal, 0);
    // The modem outputs rest inactive on the line for the whole loopback,
    // whatever the card sets inside it.
    ASSERT_EQ(modem.controlCount, 1);
    EXPECT_FALSE(modem.controls[0].dtr);
    EXPECT_FALSE(modem.controls[0].rts);

    out(1, regMcr, 0x02);  // out of loopback: the line gets the card's levels
    ASSERT_EQ(modem.controlCount, 2);
    EXPECT_FALSE(modem.controls[1].dtr);
    EXPECT_TRUE(modem.controls[1].rts);
    EXPECT_EQ(in(1, regMsr) & 0xF0, 0xB0);
}

TEST_F(Uart16x50, ThrEmptyIsRaisedWhenEnabledWhileFreeAndWhenTheTransmitterFrees) {
    serialCardFit(1, nullptr, UartKind::uart16450);
    out(1, regIer, 0x02);
    EXPECT_EQ(in(1, regIir), 0x02);
    EXPECT_EQ(in(1, regIir), 0x01);  // acknowledged by the read
    out(1, regData, 'a');
    EXPECT_EQ(in(1, regIir), 0x02);
    out(1, regIer, 0x00);
    EXPECT_EQ(in(1, regIir), 0x01);
    out(1, regIer, 0x02);
    EXPECT_EQ(in(1, regIir), 0x02);
    out(1, regIer, 0x02);  // already enabled: nothing new
    EXPECT_EQ(in(1, regIir), 0x01);
}

TEST_F(Uart16x50, LineErrorsComeWithTheirByteAndClearWhenLsrIsRead) {
    static SimModem modem;
    simModemInit(&modem);
    simModemBreak(&modem, pc.now + 10);
    simModemReceive(&modem, pc.now + 10, "k");
    serialCardFit(1, &modem);
    out(1, regIir, 0x01);
    out(1, regIer, 0x05);
    advance(10);
    EXPECT_EQ(in(1, regIir), 0xC6);
    EXPECT_EQ(in(1, regLsr), 0xF9);  // data, framing, break, THR empty, FIFO error
    EXPECT_EQ(in(1, regIir), 0xC4);
    EXPECT_EQ(in(1, regData), 0x00);
    EXPECT_EQ(in(1, regLsr), 0x61);
    EXPECT_EQ(in(1, regData), 'k');
}

}  // namespace

namespace {
SimModem pacedModem;  // large: static storage
}  // namespace

// A paced line hands the card a byte every character time (8.33 ms at 1200,
// 8N1) whether or not it is read: a receiver not read in time overruns, as
// on the chip, keeping one byte without FIFOs (the newest) and sixteen in
// the 16550's FIFO (the oldest).
TEST_F(Uart16x50, APacedLineOverrunsAReceiverNotReadInTime) {
    struct Case {
        UartKind kind;
        bool fifo;
        std::string kept;
    } cases[] = {{UartKind::uart8250, false, "t"}, {UartKind::uart16450, false, "t"},
                 {UartKind::uart16550, true, "abcdefghijklmnop"}};
    for (const Case& c : cases) {
        hardwareReset();
        simModemInit(&pacedModem);
        pacedModem.pacedLine = true;
        serialCardFit(1, &pacedModem, c.kind);
        out(1, regLcr, 0x83);
        out(1, regData, 96);  // 1200 bits/s
        out(1, regIer, 0);
        out(1, regLcr, 0x03);
        if (c.fifo) out(1, regIir, 0x01);
        simModemReceive(&pacedModem, pc.now, "abcdefghijklmnopqrst");
        for (int i = 0; i < 21; i++) advance(8);  // twenty character times: all of them have come
        EXPECT_EQ(in(1, regLsr) & 0x02, 0x02) << "overrun";
        EXPECT_EQ(received(1), c.kept);
        EXPECT_EQ(in(1, regLsr) & 0x02, 0) << "cleared by the read";
    }
}

// A line whose state the test scripts; what the script changes takes
// effect at the line's next service, as a connection's does. It can keep
// its answers for the card (as a network line does) or be asked each time.
struct ScriptedLine final : LineSide {
    static constexpr int room = 5;  // bytes it takes before it must be serviced
    uint8_t lines = msrCts | msrDsr | msrDcd, nextLines = lines;
    std::string in, arriving;
    std::string sent;
    int queued = 0;
    bool rts = true;

    bool keeps;
    explicit ScriptedLine(bool keepsItsAnswers) : keeps(keepsItsAnswers) { keep(); }
    void keep() {
        if (keeps) keepAnswers(Answers{status(), byteWaiting(), canSend()});
    }
    uint8_t status() override { return queued < room ? lines : lines & ~msrCts; }
    void control(bool, bool newRts) override {
        rts = newRts;
        keep();
    }
    bool byteWaiting() override { return rts && !in.empty(); }
    bool receive(uint8_t* byte, uint8_t* errors) override {
        if (!byteWaiting()) return false;
        *byte = static_cast<uint8_t>(in[0]);
        *errors = in[0] == '!' ? lsrFramingError : 0;
        in.erase(0, 1);
        keep();
        return true;
    }
    bool hasCharacterTime() override { return false; }
    bool canSend() override { return queued < room; }
    void send(uint8_t byte) override {
        sent += static_cast<char>(byte);
        queued++;
        keep();
    }
    void service(int64_t) override {
        in += arriving;
        arriving.clear();
        lines = nextLines;
        queued = 0;
        keep();
    }
};

// The card's quick answers for a line that keeps its answers are the
// general register model's: two cards run the same pseudo-random program
// of register accesses and line events, one on a line that keeps its
// answers and one on a line that is asked each time, and every value read,
// every interrupt request and every byte sent must agree.
TEST_F(Uart16x50, ALineThatKeepsItsAnswersLooksTheSameThroughEveryRegister) {
    pc.pumpEveryUs = 50;  // the clock stands still: lines are serviced only when the test says
    for (UartKind kind : {UartKind::uart8250, UartKind::uart16450, UartKind::uart16550}) {
        SCOPED_TRACE(static_cast<int>(kind));
        hardwareReset();
        portOut(0x21, 0xFF);  // requests are latched, none delivered
        ScriptedLine keeping(true), asked(false);
        serialCardFit(1, &keeping, kind);  // IRQ 4
        serialCardFit(2, &asked, kind);    // IRQ 3
        uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245 + 12345;
            return static_cast<int>((seed >> 16) % n);
        };
        auto both = [&](auto&& access) {
            for (int com : {1, 2}) access(com);
        };
        for (int step = 0; step < 4000; step++) {
            SCOPED_TRACE(step);
            int what = next(18);
            if (what < 6) {  // the status registers a sender polls, most of all
                int reg = what < 3 ? regLsr : regMsr;
                EXPECT_EQ(in(1, reg), in(2, reg)) << "register " << reg;
            } else if (what < 9) {
                uint8_t byte = static_cast<uint8_t>('a' + next(26));
                both([&](int com) { out(com, regData, byte); });
            } else if (what == 9) {
                int reg = next(8);
                EXPECT_EQ(in(1, reg), in(2, reg)) << "register " << reg;
            } else if (what == 10) {
                static const uint8_t ier[] = {0x00, 0x01, 0x02, 0x0D, 0x0F};
                uint8_t v = ier[next(5)];
                both([&](int com) { out(com, regIer, v); });
            } else if (what == 11) {
                static const uint8_t mcr[] = {0x0B, 0x0B, 0x0B, 0x09, 0x1B};  // RTS low, loopback
                uint8_t v = mcr[next(5)];
                both([&](int com) { out(com, regMcr, v); });
            } else if (what == 12) {
                static const uint8_t fcr[] = {0x01, 0x41, 0x87, 0x00};
                uint8_t v = fcr[next(4)];
                both([&](int com) { out(com, regFcr, v); });
            } else if (what == 13) {
                std::string bytes(1 + next(3), static_cast<char>('A' + next(26)));
                if (next(3) == 0) bytes += '!';  // a byte with a framing error
                keeping.arriving += bytes;
                asked.arriving += bytes;
            } else if (what == 14) {
                uint8_t lines = static_cast<uint8_t>(msrCts | msrDsr | (next(6) ? msrDcd : 0) | (next(6) ? 0 : msrRi));
                keeping.nextLines = asked.nextLines = lines;
            } else if (what == 15) {
                EXPECT_EQ(in(1, regData), in(2, regData)) << "receiver";
            } else if (what == 16) {
                uint8_t divisor = next(2) ? 12 : 96;  // 9600 or 1200 bits/s
                both([&](int com) {
                    out(com, regLcr, 0x83);
                    out(com, regData, divisor);
                    out(com, regLcr, 0x03);
                });
            } else {
                advance(1);  // both lines serviced
            }
            portOut(0x20, 0x0A);  // OCW3: read the request register
            uint8_t irr = portIn(0x20);
            EXPECT_EQ((irr >> 4) & 1, (irr >> 3) & 1) << "interrupt request";
            portOut(0x20, 0x20);
        }
        EXPECT_EQ(keeping.sent, asked.sent);
        EXPECT_GT(keeping.sent.size(), 100u);
    }
}

// A line taken out of its card that still keeps its answers (a test's line,
// say, or one being released) must not answer for the line fitted since.
TEST_F(Uart16x50, ALineTakenOutNoLongerAnswersForTheCard) {
    pc.pumpEveryUs = 50;  // no service comes by itself
    ScriptedLine before(true), after(true);
    serialCardFit(1, &before);
    serialCardFit(1, &after);
    for (int i = 0; i < ScriptedLine::room; i++) out(1, regData, 'a');  // the fitted line is full
    before.keep();  // the line taken out, with room, keeps its answers again
    out(1, regData, 'b');
    EXPECT_EQ(after.sent, std::string(ScriptedLine::room, 'a')) << "sent to a line that had no room";
    EXPECT_EQ(in(1, regLsr) & 0x60, 0) << "the byte waits in THR";
    advance(1);  // the fitted line takes more
    EXPECT_EQ(after.sent, std::string(ScriptedLine::room, 'a') + "b");
}
