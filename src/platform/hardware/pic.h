// The PC/AT pair of 8259A interrupt controllers: the master at ports 20h
// and 21h with IRQs 0-7 on vectors 08h-0Fh, the slave at A0h and A1h with
// IRQs 8-15 on vectors 70h-77h, cascaded on the master's IRQ 2. Devices
// drive their request lines with picSetLine; the controllers latch a rising
// edge and hand the highest request that may be served to the interrupt
// delivery of ports.cpp.
#pragma once

#include <cstdint>

// Power-on state as an AT BIOS leaves it: masks set for the lines no BIOS
// device uses (IRQs 3-5 and 7, 10, 11 and 15; IRQ 9 stays open for the
// PC's IRQ 2), nothing requested or in service.
void picReset();

// A device's request line went to the given level. A rising edge latches a
// request; a line that falls before the request is served withdraws it.
void picSetLine(int irq, bool level);

// The vector of the highest request that may be served now, or -1. A
// request may be served when it is not masked and nothing of equal or
// higher priority is in service (a slave line ranks at IRQ 2's place).
int picPendingVector();
// Marks that request as being served (the processor's acknowledge cycle).
void picAcknowledge();

// The controllers' ports: 20h and A0h take end-of-interrupt and read-back
// commands, 21h and A1h are the mask registers.
bool picOwnsPort(uint16_t port);
uint8_t picRead(uint16_t port);
void picWrite(uint16_t port, uint8_t value);
