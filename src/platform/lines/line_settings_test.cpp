// The line settings of RORIDAVO_COM1 ... RORIDAVO_COM4.
#include "platform/lines/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A table checks the fields a setting fills, then three shorter loops check the utf8, utf8=auto
// and boxes=ascii flags, which the table leaves out. A new option needs a column here or a loop of
// its own.
TEST(LineSettings, EachFormReadsAsItsKindAddressAndOptions) {
    struct Case {
        const char* text;
        LineSetting::Kind kind;
        const char* host;
        const char* port;
        int fd;
        const char* path;
        // As in LineSetting, -1 means no word on telnet was given: "listen:2323" keeps -1, while
        // ",raw" makes it 0 and ",telnet" 1.
        int telnet;
        UartKind uart;
        // 0 when the setting names no IRQ. It can't be typed: "irq=0" is refused in the test
        // below.
        int irq;
    };
    // The brackets in "[::1]" keep the address's own colons apart from the one before the port,
    // and are not stored in host. A service name such as "telnet" stays as text in port. A bare
    // port leaves host empty.
    const Case cases[] = {
        {"listen:2323", LineSetting::listen, "", "2323", -1, "", -1, UartKind::uart16550, 0},
        {"listen:0.0.0.0:23,raw", LineSetting::listen, "0.0.0.0", "23", -1, "", 0, UartKind::uart16550, 0},
        {"listen:[::1]:23", LineSetting::listen, "::1", "23", -1, "", -1, UartKind::uart16550, 0},
        {"connect:bbs.example.org:telnet,uart=8250,irq=5", LineSetting::connect, "bbs.example.org", "telnet", -1, "",
         -1, UartKind::uart8250, 5},
        {"fd:3,telnet,irq=10", LineSetting::inherited, "", "", 3, "", 1, UartKind::uart16550, 10},
        {"tty:/dev/ttyS0,uart=16450", LineSetting::tty, "", "", -1, "/dev/ttyS0", -1, UartKind::uart16450, 0},
        // Options alone, for the line a drop file hands over.
        {"raw,uart=8250", LineSetting::none, "", "", -1, "", 0, UartKind::uart8250, 0},
        {"irq=3", LineSetting::none, "", "", -1, "", -1, UartKind::uart16550, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh setting for each case, so that a field the text doesn't mention is compared with
        // its default and not with what the case before left.
        LineSetting s;
        char error[200];
        // ASSERT ends the whole test here, since the fields of a refused setting would tell
        // nothing; the parser's reason is printed only on failure.
        ASSERT_TRUE(parseLineSetting(c.text, &s, error, sizeof error)) << error;
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_STREQ(s.host, c.host);
        EXPECT_STREQ(s.port, c.port);
        EXPECT_EQ(s.fd, c.fd);
        EXPECT_STREQ(s.path, c.path);
        EXPECT_EQ(s.telnet, c.telnet);
        EXPECT_EQ(s.uart, c.uart);
        EXPECT_EQ(s.irq, c.irq);
    }
    for (const char* text : {"listen:2323,utf8", "fd:0,raw,utf8", "tty:/dev/ttyUSB0,utf8,paced", "utf8"}) {
        LineSetting s;
        char error[200];
        ASSERT_TRUE(parseLineSetting(text, &s, error, sizeof error)) << error;
        // The two flags exclude each other: plain utf8 must leave utf8Auto false.
        EXPECT_TRUE(s.utf8 && !s.utf8Auto) << text;
    }
    // utf8=auto asks a telnet client, a terminal handed over or any caller's
    // terminal through its cursor reports; boxes=ascii goes with any line.
    for (const char* text : {"listen:2323,utf8=auto", "connect:bbs:23,telnet,utf8=auto", "fd:0,utf8=auto",
                             "listen:23,raw,utf8=auto", "utf8=auto"}) {
        LineSetting s;
        char error[200];
        ASSERT_TRUE(parseLineSetting(text, &s, error, sizeof error)) << error;
        // With auto, utf8 stays false, because parsing can't know what the caller's terminal
        // reads.
        EXPECT_TRUE(s.utf8Auto && !s.utf8 && !s.asciiBoxes) << text;
    }
    for (const char* text : {"fd:0,boxes=ascii", "tty:/dev/ttyS0,utf8,boxes=ascii", "boxes=ascii"}) {
        LineSetting s;
        char error[200];
        ASSERT_TRUE(parseLineSetting(text, &s, error, sizeof error)) << error;
        EXPECT_TRUE(s.asciiBoxes) << text;
    }
}

TEST(LineSettings, WhatIsNoSettingIsRefusedWithItsReason) {
    struct Case {
        const char* text;
        // Part of the message is enough, so a case may give only the words that tell its cause
        // from the others.
        const char* reason;
    };
    // Some reasons depend on how the text is split. "connect:23" has one part after the kind,
    // taken as the port, so the host is missing. "raw,lisen:23" begins with an option and is read
    // as options alone, so its second word is an unknown option, not an unknown kind. An empty
    // word between two commas is refused too.
    const Case cases[] = {
        {"connect:23", "no host"},             {"listen:", "no port"},
        {"fd:three", "not a descriptor number: three"}, {"tty:", "no device path"},
        {"modem:1", "not a line setting"},     {"2323", "not a line setting"},
        {"lisen:2323", "not a line setting"},  {"listen:abc", "not a port from 1 to 65535: abc"},
        {"listen:99999", "not a port from 1 to 65535: 99999"}, {"connect:localhost:0", "not a port"},
        {"listen:2330 ", "stray space"},       {" fd:3", "stray space"},
        {"listen:23,speed=9", "unknown option (raw, telnet, paced, utf8, boxes=, uart=, irq=): speed=9"},
        {"listen:23,,raw", "unknown option"},
        {"listen:23,utf8=yes", "not a utf8 choice (utf8 or utf8=auto): yes"},
        {"listen:23,utf8,utf8=auto", "utf8 and utf8=auto both given: give one"},
        {"tty:/dev/ttyS0,utf8=auto", "utf8=auto asks a caller's terminal, not a serial device (give utf8 instead)"},
        {"fd:3,boxes=line", "not a way to draw boxes (boxes=ascii): line"},
        {"raw,lisen:23", "unknown option"},
        // A known option with a wrong value: the value and what it may be.
        {"fd:4,irq=16", "not an IRQ from 1 to 15 (irq=N): 16"}, {"fd:4,irq=", "not an IRQ from 1 to 15"},
        {"fd:4,irq=0", "not an IRQ from 1 to 15 (irq=N): 0"},  // not the COM port's own IRQ
        {"listen:2323,uart=16551", "not a UART (uart=8250, 16450 or 16550): 16551"},
        {"tty:/dev/ttyS1,uart=", "not a UART"},
    };
    for (const Case& c : cases) {
        LineSetting s;
        char error[200];
        // EXPECT lets the remaining cases run after a failure, so one run shows each wrong reason.
        EXPECT_FALSE(parseLineSetting(c.text, &s, error, sizeof error)) << c.text;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
