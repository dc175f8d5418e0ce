// The serial driver's traffic with the hardware where only its order and
// timing show: each byte waits for THR empty on a line that takes time per
// byte, the first CTS wait is five seconds long, RTS comes back only under
// flow control, the ends of interrupt go to the controllers in the order
// the cascade needs, and detection takes any IIR with bit 7 for FIFOs.
#include <gtest/gtest.h>

#include <string>

#include <cstdio>

#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/testing/sim_modem.h"
#include "serial/com.h"
#include "serial/com_state.h"
#include "testing/serial_test.h"

namespace {

// The port accesses the watch saw, as "w20" and "rA0" (port in hex).
std::string traffic;
// A stand-in for the IIR read right after FIFOs are asked for (-1: as
// the card answers).
int iirAnswer = -1;
bool fifosAsked = false;

void watchInterruptControllers(uint16_t port, uint8_t* value, bool write) {
    if (port == 0x20 || port == 0xA0) {
        char text[8];
        std::snprintf(text, sizeof text, "%s%X ", write ? "w" : "r", port);
        traffic += text;
    }
    if (write && port == 0x3FA && (*value & 0x01)) fifosAsked = true;
    if (!write && port == 0x3FA && fifosAsked && iirAnswer >= 0) {
        *value = static_cast<uint8_t>(iirAnswer);
        iirAnswer = -1;
    }
}

class DriverTraffic : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        traffic.clear();
        iirAnswer = -1;
        fifosAsked = false;
    }
    void TearDown() override { portSetWatch(nullptr); }
    std::string sent() const { return simModemSentText(&modem); }
};

// A line that takes 4 ms a byte (2400 bit/s): a byte written before THR is
// empty again would be lost, on each kind of UART.
TEST_F(DriverTraffic, EachByteWaitsForTheTransmitter) {
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    for (UartKind kind : {UartKind::uart8250, UartKind::uart16450, UartKind::uart16550}) {
        SCOPED_TRACE(static_cast<int>(kind));
        restart();
        simModemInit(&modem);
        modem.byteMs = 4;
        serialCardFit(1, &modem, kind);
        ComSetUp(1, 2400, nullptr);
        ComSendString(Text255(text.c_str()));
        conDelay(10);  // the last byte leaves the card
        EXPECT_EQ(sent(), text);
        ASSERT_EQ(modem.sentCount, static_cast<int>(text.size()));
        EXPECT_EQ(modem.sent[modem.sentCount - 1].atMs - modem.sent[0].atMs, 4 * static_cast<int64_t>(text.size() - 1));
        ComClose();
    }
}

// CTS low for 3 s with a local key typed meanwhile: the first wait (5 s)
// still sees CTS come, so the byte goes out with flow control kept and the
// key left for the program. A shorter first wait would have gone into the
// stall, which a local key ends by giving flow control up.
TEST_F(DriverTraffic, TheFirstCtsWaitLastsFiveSeconds) {
    serialCardFit(1, &modem, UartKind::uart16550);
    ComSetUp(1, 2400, nullptr);
    simModemCtsLow(&modem, ms(0), ms(3));
    simAddKey(&state, ms(1.5), 'k', 0);
    conDelay(1);
    ComSendString(Text255("x"));
    ASSERT_EQ(modem.sentCount, 1);
    EXPECT_GE(modem.sent[0].atMs, ms(3));
    EXPECT_LT(modem.sent[0].atMs, ms(3.1));
    EXPECT_TRUE(com.flowControl);
    EXPECT_TRUE(conKeyPressed());
    ComClose();
}

// The ring filled past its high mark drops RTS. Under flow control, taking
// characters raises it again at the low mark; once flow control has been
// given up it stays low until the input is purged.
TEST_F(DriverTraffic, RtsComesBackOnlyUnderFlowControl) {
    for (bool flowControl : {true, false}) {
        SCOPED_TRACE(flowControl);
        restart();
        simModemInit(&modem);
        serialCardFit(1, &modem, UartKind::uart16550);
        ComSetUp(1, 2400, nullptr);
        simModemReceive(&modem, ms(0.1), std::string(rxHighWater, 'r'));
        conDelay(500);
        ASSERT_FALSE(modem.rts);
        com.flowControl = flowControl;
        while (com.rxCount > rxLowWater) ComReadChar();
        EXPECT_EQ(modem.rts, flowControl);
        ComPurgeInput();
        EXPECT_TRUE(modem.rts);
        ComClose();
    }
}

// The driver's own ends of interrupt, as the controllers see them: the
// slave first and then the master for an IRQ on the slave, the master
// alone for IRQs 3 and 4. (IRQ 2 is passed on by the BIOS, which ends it
// at the slave before the driver's handler runs.)
TEST_F(DriverTraffic, EndsOfInterruptGoWhereTheIrqIs) {
    struct Case {
        int irq;
        const char* ends;
    } const cases[] = {{4, "w20 "}, {3, "w20 "}, {10, "wA0 w20 "}, {2, "wA0 w20 "}, {9, "wA0 w20 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        restart();
        simModemInit(&modem);
        serialCardFit(1, &modem, UartKind::uart16550, c.irq);
        const uint8_t hostIrqs[comHostIrqCount] = {static_cast<uint8_t>(c.irq)};
        ComSetUp(1, 2400, hostIrqs);
        simModemReceive(&modem, ms(0.5), "z");
        portSetWatch(watchInterruptControllers);
        traffic.clear();
        conDelay(1000);
        portSetWatch(nullptr);
        EXPECT_EQ(traffic, c.ends);
        ASSERT_TRUE(ComCharReady());
        EXPECT_EQ(ComReadChar(), 'z');
        ComClose();
    }
}

// After FIFOs are asked for, any IIR with bit 7 set counts as a 16550
// (80h-BFh too: FIFOs on but not reported as usable); otherwise the
// scratch register tells a 16450 from an 8250.
TEST_F(DriverTraffic, DetectionTakesBitSevenOfIirForFifos) {
    struct Case {
        int iir;
        uint8_t type;
    } const cases[] = {{0xC1, uart16550}, {0x80, uart16550}, {0xBF, uart16550}, {0x81, uart16550},
                       {0x7F, uart16450}, {0x01, uart16450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iir);
        restart();
        simModemInit(&modem);
        serialCardFit(1, &modem, UartKind::uart16450);
        iirAnswer = c.iir;
        fifosAsked = false;
        portSetWatch(watchInterruptControllers);
        ComSetUp(1, 2400, nullptr);
        portSetWatch(nullptr);
        EXPECT_EQ(com.uartType, c.type);
        ComClose();
    }
}

}  // namespace
