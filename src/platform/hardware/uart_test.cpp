// The virtual UART through its I/O ports: what a driver's detection reads
// from each kind, the divisor latch, interrupt identification and its
// priorities, the 16550's character time-out, loopback, and the THR-empty
// source.
#include "platform/hardware/uart.h"

#include <gtest/gtest.h>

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
