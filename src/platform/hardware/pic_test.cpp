// The interrupt controllers and interrupt delivery, driven through the
// ports with serial cards as the interrupt sources; IRQ 2 as on an AT, and
// a card in loopback, whose interrupt stays off the bus.
#include "platform/hardware/pic.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "platform/hardware/serial_hw.h"
#include "platform/testing/clock_machine.h"

namespace {

// What the handlers did, in order ("3" = a handler for IRQ 3 ran).
std::string trace;
bool sendEndOfInterrupt = true;
bool slaveEndOnly = false;

// Acknowledges the card's THR-empty source by reading its IIR.
void serve(uint16_t base, const char* mark, bool slave) {
    trace += mark;
    portIn(static_cast<uint16_t>(base + 2));
    if (!sendEndOfInterrupt) return;
    if (slave) {
        portOut(0xA0, 0x20);
        if (slaveEndOnly) return;
    }
    portOut(0x20, 0x20);
}
void irq4Handler() { serve(0x3F8, "4", false); }
void irq3Handler() { serve(0x2F8, "3", false); }
void irq5Handler() { serve(0x3E8, "5", false); }
void irq10Handler() { serve(0x3F8, "10", true); }

class Interrupts : public SerialHardwareTest {
protected:
    void SetUp() override {
        SerialHardwareTest::SetUp();
        trace.clear();
        sendEndOfInterrupt = true;
        slaveEndOnly = false;
    }
    // A card with nothing on its line whose THR-empty source can be raised
    // at will, its interrupt let onto the bus by OUT2.
    void fitSource(int com, int irq) {
        serialCardFit(com, nullptr, UartKind::uart16450, irq);
        out(com, regMcr, 0x08);
    }
    void raise(int com) {
        out(com, regIer, 0x00);
        out(com, regIer, 0x02);
    }
    void unmask(uint16_t port, uint8_t bits) { portOut(port, portIn(port) & ~bits); }
    uint8_t inService(uint16_t command) {
        portOut(command, 0x0B);
        uint8_t isr = portIn(command);
        portOut(command, 0x0A);
        return isr;
    }
};

TEST_F(Interrupts, ASlaveIrqNeedsBothMasksClearAndBothEndsOfInterrupt) {
    fitSource(1, 10);
    dosSetVector(0x72, irq10Handler);
    fitSource(2, 3);
    dosSetVector(0x0B, irq3Handler);
    unmask(0x21, 0x08);

    raise(1);
    EXPECT_EQ(trace, "");  // IRQ 10 masked at the slave
    out(1, regIer, 0);
    unmask(0xA1, 0x04);
    raise(1);
    EXPECT_EQ(trace, "10");
    portOut(0x21, portIn(0x21) | 0x04);  // the cascade masked at the master
    raise(1);
    EXPECT_EQ(trace, "10");
    out(1, regIer, 0);
    unmask(0x21, 0x04);
    raise(1);
    EXPECT_EQ(trace, "1010");

    slaveEndOnly = true;  // a handler that forgets the master
    raise(1);
    EXPECT_EQ(trace, "101010");
    EXPECT_EQ(inService(0x20), 0x04);
    raise(1);
    raise(2);  // IRQ 3 ranks below the cascade: held too
    EXPECT_EQ(trace, "101010");
    portOut(0x20, 0x20);
    EXPECT_EQ(trace, "10101010");  // the slave's pending request first
    EXPECT_EQ(inService(0x20), 0x04);
    portOut(0x20, 0x20);
    EXPECT_EQ(trace, "101010103");
}

TEST_F(Interrupts, PriorityDecidesOrderAndWhatAnUnendedInterruptHolds) {
    fitSource(1, 4);
    fitSource(2, 3);
    fitSource(3, 5);
    dosSetVector(0x0C, irq4Handler);
    dosSetVector(0x0B, irq3Handler);
    dosSetVector(0x0D, irq5Handler);
    unmask(0x21, 0x38);

    cpuDisableInterrupts();
    raise(3);
    raise(1);
    raise(2);
    EXPECT_EQ(trace, "");  // held while the interrupt flag is clear
    cpuEnableInterrupts();
    in(1, regLsr);
    EXPECT_EQ(trace, "345");

    sendEndOfInterrupt = false;
    raise(1);
    EXPECT_EQ(trace, "3454");
    raise(3);  // IRQ 5 waits behind IRQ 4 in service
    raise(2);  // IRQ 3 ranks above it
    EXPECT_EQ(trace, "34543");
    EXPECT_EQ(inService(0x20), 0x18);
    portOut(0x20, 0x20);  // ends IRQ 3, the highest in service
    EXPECT_EQ(trace, "34543");
    portOut(0x20, 0x20);
    EXPECT_EQ(trace, "345435");
    portOut(0x20, 0x20);
    portOut(0x20, 0x20);  // nothing in service: ignored
    portOut(0xA0, 0x20);
    EXPECT_EQ(inService(0x20), 0x00);
}

TEST_F(Interrupts, VectorsAsFoundEndTheInterruptAndALeftSourceGivesNoNewOne) {
    fitSource(1, 4);
    fitSource(2, 3);
    dosSetVector(0x0B, irq3Handler);
    unmask(0x21, 0x18);
    InterruptHandler asFound = dosGetVector(0x0C);
    ASSERT_NE(asFound, nullptr);

    raise(1);  // the BIOS's handler ends it but leaves the card's source set
    EXPECT_EQ(inService(0x20), 0x00);
    raise(2);
    EXPECT_EQ(trace, "3");
    dosSetVector(0x0C, irq4Handler);
    for (int i = 0; i < 5; i++) in(1, regLsr);
    EXPECT_EQ(trace, "3");  // still pending, but no new edge
    out(1, regMcr, 0x00);     // OUT2 off: the line falls
    out(1, regMcr, 0x08);
    EXPECT_EQ(trace, "34");
    dosSetVector(0x0C, asFound);
    EXPECT_EQ(dosGetVector(0x0C), asFound);
}

// A handler that touches the platform is never interrupted by another.
TEST_F(Interrupts, AHandlerRunsToItsEndBeforeTheNext) {
    fitSource(1, 4);
    fitSource(2, 3);
    static bool raisedInside = false;
    raisedInside = false;
    dosSetVector(0x0C, [] {
        trace += "4(";
        if (!raisedInside) {
            raisedInside = true;
            portOut(0x2F9, 0x00);
            portOut(0x2F9, 0x02);  // COM2's IRQ 3 now pending
            portIn(0x3FD);
        }
        portIn(0x3FA);
        portOut(0x20, 0x20);
        trace += ")";
    });
    dosSetVector(0x0B, irq3Handler);
    unmask(0x21, 0x18);
    raise(1);
    EXPECT_EQ(trace, "4()3");
}

// Software written for IRQ 2 on an AT: the card's request arrives as IRQ
// 9, the BIOS ends it at the slave and passes it on as INT 0Ah, where the
// driver ends it at the master. IRQ 9 is open at the slave from power-on,
// so the driver's own unmasking of master bit 2 is all it takes.
TEST_F(Interrupts, IrqTwoArrivesAsOnAnAt) {
    EXPECT_EQ(portIn(0xA1) & 0x02, 0x00);
    fitSource(1, 2);
    dosSetVector(0x0A, [] {
        trace += "2";
        portIn(0x3FA);
        portOut(0x20, 0x20);
    });
    portOut(0x21, portIn(0x21) | 0x04);  // IRQ 2 masked at the master
    raise(1);
    EXPECT_EQ(trace, "");
    out(1, regIer, 0);
    unmask(0x21, 0x04);  // what the driver does for IRQ 2
    raise(1);
    EXPECT_EQ(trace, "2");
    EXPECT_EQ(inService(0x20), 0x00);
    EXPECT_EQ(inService(0xA0), 0x00);
    raise(1);
    EXPECT_EQ(trace, "22");  // ended at both: the next one comes

    dosSetVector(0x0A, nullptr);  // nothing hooked: the BIOS ends it at both
    raise(1);
    EXPECT_EQ(inService(0x20), 0x00);
    EXPECT_EQ(inService(0xA0), 0x00);
}

// In loopback the card's interrupt works inside the chip (IIR reports it),
// but OUT2's pin is at rest, so no request reaches the controller until
// the card leaves loopback.
TEST_F(Interrupts, ACardInLoopbackRaisesNoRequest) {
    fitSource(1, 4);
    dosSetVector(0x0C, irq4Handler);
    unmask(0x21, 0x10);
    out(1, regMcr, 0x18);  // loopback with OUT2
    raise(1);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(portIn(0x20) & 0x10, 0x00);  // nothing requested
    EXPECT_EQ(in(1, regIir), 0x02);  // this read acknowledges it
    raise(1);
    out(1, regMcr, 0x08);  // out of loopback: the pending source reaches the bus
    EXPECT_EQ(trace, "4");
}

TEST_F(Interrupts, PortsNoDeviceAnswersReadFFAndMasksReadBack) {
    for (uint16_t port : {0x3F8, 0x2FD, 0x3E8, 0x2EF, 0x300, 0x61}) EXPECT_EQ(portIn(port), 0xFF) << port;
    portOut(0x21, 0x5A);
    portOut(0xA1, 0xA5);
    EXPECT_EQ(portIn(0x21), 0x5A);
    EXPECT_EQ(portIn(0xA1), 0xA5);
}

}  // namespace

namespace {

// The inputs are edge-triggered: a request line held high gives one
// interrupt, however often its device says it is high, and after the end
// of that interrupt no other comes until the line has fallen and risen.
TEST(Controllers, ALineHeldHighGivesOneInterrupt) {
    struct Case {
        int irq;
        uint16_t maskPort, commandPort;
        uint8_t maskBit;
        int vector;
    } cases[] = {{4, 0x21, 0x20, 0x10, 0x0C}, {10, 0xA1, 0xA0, 0x04, 0x72}};
    for (const Case& c : cases) {
        picReset();
        picWrite(c.maskPort, picRead(c.maskPort) & ~c.maskBit);
        picSetLine(c.irq, true);
        ASSERT_EQ(picPendingVector(), c.vector) << c.irq;
        picAcknowledge();
        for (int i = 0; i < 3; i++) {
            picSetLine(c.irq, true);  // still high
            EXPECT_EQ(picPendingVector(), -1) << c.irq << " in service";
        }
        picWrite(c.commandPort, 0x20);
        if (c.irq >= 8) picWrite(0x20, 0x20);
        picSetLine(c.irq, true);
        EXPECT_EQ(picPendingVector(), -1) << c.irq << " ended, line still high";
        picSetLine(c.irq, false);
        picSetLine(c.irq, true);
        EXPECT_EQ(picPendingVector(), c.vector) << c.irq << " a new edge";
    }
}

}  // namespace
