// Caller lines on real loopback sockets, seen through the card's ports:
// a telnet caller answered on a listening address, a dialled raw line, the
// carrier following the connection, DTR hanging up, RTS holding the caller
// back, CTS following the outgoing buffer, and an inherited socket left
// as the host had it. The hang-up behind unread bytes is one table for the
// socket and the simulated modem, which must take it alike.
#include "platform/lines/line_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/lines/line_tcp.h"
#include "platform/machine/machine.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/lines/line_settings.h"
#include "platform/testing/clock_machine.h"
#include "platform/testing/sim_modem.h"

namespace {

int dialLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Reads until want bytes came or two seconds passed.
std::string readFrom(int fd, size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, n);
    }
    return got;
}

bool sawEndOfFile(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, 2000) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool nothingWaiting(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

void sendAll(int fd, const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }

int modemStatusCalls = 0;
uint8_t modemStatusSeen = 0;
void modemStatusHandler() {
    modemStatusCalls++;
    portIn(0x3FA);
    modemStatusSeen = portIn(0x3FE);
    portOut(0x20, 0x20);
}

class SocketLines : public SerialHardwareTest {
protected:
    int client = -1, server = -1;
    std::unique_ptr<SocketLine> line;

    void TearDown() override {
        SerialHardwareTest::TearDown();
        line.reset();
        if (client >= 0) close(client);
    }

    // A caller answered on a listening loopback address, on COM1.
    void answer(SocketLineOptions options = {}) {
        char error[256];
        int listener = tcpListen("", "0", error, sizeof error);
        ASSERT_GE(listener, 0) << error;
        client = dialLoopback(tcpLocalPort(listener));
        server = tcpAnswer(listener);
        ASSERT_GE(server, 0);
        line = std::make_unique<SocketLine>(server, options);
        serialCardFit(1, line.get());
    }

    void sendFromCard(const std::string& bytes) {
        for (char ch : bytes) out(1, regData, static_cast<uint8_t>(ch));
    }
    std::string receiveAtCard(size_t want, int com = 1) {
        std::string got;
        waitFor([&] {
            got += received(com, want - got.size());
            return got.size() >= want;
        });
        return got;
    }
    std::string callerGets(size_t want) { return farEndGets(client, want); }
    // CTS follows the outgoing buffer as the card sends, whether or not
    // the line is brought up to date in between.
    void fullBufferDropsCts() {
        answer(SocketLineOptions{false, false, false});
        int small = 4096;  // the kernel's share of the buffering kept small
        setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        in(1, regMsr);
        long written = 0;
        while ((in(1, regMsr) & 0x10) && written < 50L << 20) {
            out(1, regData, 'c');
            written++;
        }
        ASSERT_LT(written, 50L << 20) << "CTS never dropped";
        out(1, regData, 'c');  // the line takes no more: the transmitter stays busy
        EXPECT_EQ(in(1, regLsr) & 0x60, 0);
        EXPECT_EQ(in(1, regMsr) & 0x11, 0x00);

        EXPECT_EQ(callerGets(written + 1).size(), size_t(written + 1));
        EXPECT_TRUE(waitFor([&] { return (in(1, regMsr) & 0x10) != 0; }));
        EXPECT_EQ(in(1, regLsr) & 0x60, 0x60);
    }
    void watchModemStatus() {
        modemStatusCalls = 0;
        dosSetVector(0x0C, modemStatusHandler);
        portOut(0x21, portIn(0x21) & ~0x10);
        in(1, regMsr);
        out(1, regIer, 0x08);
    }
};

TEST_F(SocketLines, AListeningLineAnswersATelnetCallerBothWays) {
    answer();
    EXPECT_EQ(readFrom(client, 15), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
    EXPECT_EQ(in(1, regMsr), 0xB0);

    sendAll(client, std::string("hi\xFF\xFF\r\0\xFF\xFD\x18", 9));
    EXPECT_EQ(receiveAtCard(4), "hi\xFF\r");
    sendFromCard("ok\xFF");
    EXPECT_EQ(callerGets(7), "\xFF\xFC\x18" "ok\xFF\xFF");
}

// The More prompt's erase is a CR alone; a client that refused binary
// mode is owed CR NUL for it, and CR LF stays as it is.
TEST_F(SocketLines, ATextModeCallerGetsCrNulForABareCr) {
    answer();
    readFrom(client, 15);
    sendAll(client, "\xFF\xFE" + std::string(1, '\0') + "k");  // DONT BINARY
    EXPECT_EQ(receiveAtCard(1), "k");
    sendFromCard("\r  \rMenu\r\n\r");
    EXPECT_EQ(callerGets(14), std::string("\r\0  \r\0Menu\r\n\r\0", 14));
}

// On a paced line in text mode the card's CR LF goes out as CR LF, one byte
// on the wire for each the card sends (a NUL between them took no
// character time), and a bare CR still gets its NUL once the byte after it
// has not come within two character times.
TEST_F(SocketLines, APacedTextModeLineSendsOnlyTheBytesTheCardSends) {
    answer(SocketLineOptions{true, true, false, true});
    readFrom(client, 15);
    out(1, regLcr, 0x83);  // 2400 bit/s, 8N1
    out(1, regData, 48);
    out(1, regIer, 0);
    out(1, regLcr, 0x03);
    for (char ch : std::string("ab\r\ncd\r\n\rx\r")) {
        while (!(in(1, regLsr) & 0x20)) advance(1);
        out(1, regData, static_cast<uint8_t>(ch));
    }
    while (!(in(1, regLsr) & 0x40)) advance(1);  // the last CR has gone to the line
    advance(20);
    EXPECT_EQ(callerGets(13), std::string("ab\r\ncd\r\n\r\0x\r\0", 13));
    EXPECT_TRUE(nothingWaiting(client));
}

// A utf8 line: the PC's characters go to the caller in UTF-8, and what
// the caller sends back comes in as the PC's bytes again. The pictures of
// the control codes go out as pictures but never come back as controls.
TEST_F(SocketLines, AUtf8LineCarriesTheCp437TableBothWays) {
    for (bool telnet : {false, true}) {
        answer(SocketLineOptions{telnet, false, false, false, true});
        std::string table;
        for (int b = 0; b < 256; b++)
            if (b != '\r') table += static_cast<char>(b);  // CR: telnet's text-mode rules
        sendFromCard(table);
        advance(1);  // the batch goes out
        std::string wire = readFrom(client, 1);
        for (pollfd p{client, POLLIN, 0}; poll(&p, 1, 50) > 0;) wire += readFrom(client, 1);
        for (const char* shown : {"\xE2\x98\xBA", "\xE2\x8C\x82", "\xC3\x87", "\xE2\x95\x94",
                                  "\xE2\x96\x88", "\xCF\x80", "\xC2\xA0"})
            EXPECT_NE(wire.find(shown), std::string::npos) << telnet << " " << shown;  // ☺ ⌂ Ç ╔ █ π nbsp
        EXPECT_EQ(wire.find('\xFF'), std::string::npos) << telnet;  // FFh is a character, never IAC
        EXPECT_EQ(wire.find("\x07\x08\x09\x0A\x0B"), std::string::npos) << telnet;
        EXPECT_NE(wire.find(std::string("\0", 1) + "\xE2\x98\xBA"), std::string::npos) << telnet;  // NUL as it is
        EXPECT_NE(wire.find("\x07\x08\x09\x0A\xE2\x99\x82"), std::string::npos) << telnet;  // then ♂ for 0Bh
        EXPECT_NE(wire.find("\xE2\x86\x92\x1B\xE2\x88\x9F"), std::string::npos) << telnet;  // → Esc ∟

        // Back from the caller, split between two segments in the middle of
        // a character; a character CP437 lacks gives nothing.
        size_t half = wire.find("\xE2\x95\x94") + 1;
        sendAll(client, wire.substr(0, half));
        advance(1);
        sendAll(client, wire.substr(half) + "\xE2\x82\xAC\xF0\x9F\x98\x80!");
        std::string expected;
        for (char b : table)
            if (static_cast<uint8_t>(b) >= 0x80 || (b >= 0x20 && b < 0x7F) || std::string("\0\a\b\t\n\x1b", 6).find(b) != std::string::npos)
                expected += b;
        expected += "!";
        EXPECT_EQ(receiveAtCard(expected.size()), expected) << telnet;
        TearDown();
        SetUp();
    }
}

TEST_F(SocketLines, ADialledRawLinePassesBytesUnchanged) {
    char error[256];
    int listener = tcpListen("127.0.0.1", "0", error, sizeof error);
    ASSERT_GE(listener, 0) << error;
    std::string port = std::to_string(tcpLocalPort(listener));
    server = tcpDial("127.0.0.1", port.c_str(), error, sizeof error);
    ASSERT_GE(server, 0) << error;
    client = tcpAnswer(listener);
    line = std::make_unique<SocketLine>(server, SocketLineOptions{false, false, false});
    serialCardFit(1, line.get());

    sendAll(client, std::string("\xFF\xFD\x18\r\0", 5));
    EXPECT_EQ(receiveAtCard(5), std::string("\xFF\xFD\x18\r\0", 5));
    sendFromCard("\xFF\r\n");
    EXPECT_EQ(callerGets(3), "\xFF\r\n");
    EXPECT_TRUE(nothingWaiting(client));
}

// Output close behind output is gathered, but an answer to the caller's
// input (an echo) goes out at once even when output was written just
// before it and the machine has not waited since.
TEST_F(SocketLines, AnAnswerToInputIsNotHeldInTheBatch) {
    answer(SocketLineOptions{false, false, false});
    sendAll(client, "k");
    advance(1);                           // the card holds the caller's key
    sendFromCard("a");
    EXPECT_EQ(readFrom(client, 1), "a");  // the first byte after a quiet spell
    sendFromCard("b");                    // close behind it: gathered
    EXPECT_TRUE(nothingWaiting(client));
    EXPECT_EQ(in(1, regData), 'k');
    sendFromCard("e");                    // the echo
    EXPECT_EQ(readFrom(client, 2), "be");
}

TEST_F(SocketLines, ThePeerClosingDropsTheCarrierWithAModemStatusInterrupt) {
    answer();
    watchModemStatus();
    close(client);
    client = -1;
    EXPECT_TRUE(waitFor([] { return modemStatusCalls > 0; }));
    EXPECT_EQ(modemStatusSeen, 0x1A);  // DCD and DSR fell; CTS stays for what is sent
    for (int i = 0; i < 100000; i++) out(1, regData, 'x');  // thrown away; never busy
    EXPECT_EQ(in(1, regLsr), 0x60);
    EXPECT_EQ(machineSource(0)->pollFd(), -1);
}

// A caller who sends and hangs up at once: the card takes what its
// receiver has room for when the carrier drops, and the rest is lost,
// even with far more waiting behind the hang-up than one read takes; a
// paced card has only what the wire brought by then. Both kinds of line
// behave alike: a socket whose peer closes and the simulated modem whose
// carrier drops on its script. Nothing comes from the caller after it.
TEST_F(SocketLines, AHangUpBehindUnreadBytesDeliversWhatTheReceiverCanTakeThenDropsTheCarrier) {
    struct Case {
        UartKind kind;
        bool fifo;
        size_t room;
        bool early, paced;
    };
    static SimModem modem;
    for (bool simulated : {false, true}) {
        auto connect = [&](bool paced) -> LineSide* {
            if (simulated) {
                simModemInit(&modem);
                modem.pacedLine = paced;
                return &modem;
            }
            answer(SocketLineOptions{false, false, false, paced});
            serialCardRemove(1);
            return line.get();
        };
        auto callerSends = [&](const std::string& bytes) {
            if (simulated) simModemReceive(&modem, pc.now, bytes);
            else sendAll(client, bytes);
        };
        auto callerHangsUp = [&] {
            if (simulated) return simModemCarrier(&modem, pc.now, false);
            close(client);
            client = -1;
        };
        for (Case c : {Case{UartKind::uart8250, false, 1, false, false}, Case{UartKind::uart16450, false, 1, false, false},
                       Case{UartKind::uart16550, false, 1, false, false}, Case{UartKind::uart16550, true, 16, false, false},
                       Case{UartKind::uart16550, true, 16, true, false}, Case{UartKind::uart16550, true, 1, false, true}}) {
            for (size_t sent : {size_t(40), size_t(9000)}) {
                SCOPED_TRACE(testing::Message() << (simulated ? "modem " : "socket ") << int(c.kind) << " fifo " << c.fifo
                                                << " sent " << sent << " early " << c.early << " paced " << c.paced);
                serialCardFit(1, connect(c.paced), c.kind);
                if (c.fifo) out(1, regFcr, 0xC1);
                if (c.paced) {
                    out(1, regLcr, 0x83);
                    out(1, regData, 96);  // 1200 bits/s: a byte every 8.33 ms
                    out(1, regLcr, 0x03);
                }
                std::string bytes(sent, 'h');
                for (size_t i = 0; i < sent; i++) bytes[i] = static_cast<char>('a' + i % 26);
                callerSends(bytes);
                if (c.early) advance(1);  // the card is full and its line holds more before the hang-up
                callerHangsUp();
                std::string got;
                EXPECT_TRUE(waitFor([&] {
                    got += received(1);
                    return (in(1, regMsr) & 0x80) == 0;
                }));
                got += received(1);
                EXPECT_EQ(got.size(), c.room);
                EXPECT_EQ(bytes.compare(0, got.size(), got), 0) << "not the first bytes sent";
                if (simulated) {  // a new call brings new bytes, and only those
                    simModemReceive(&modem, pc.now + 10, "lost");
                    simModemCarrier(&modem, pc.now + 20, true);
                    simModemReceive(&modem, pc.now + 30, "new");
                    for (int ms = 0; ms < 80; ms++) {
                        advance(1);
                        got += received(1);
                    }
                    EXPECT_EQ(got.substr(c.room, 16), "new");
                } else {
                    EXPECT_EQ(machineSource(0)->pollFd(), -1);
                }
                serialCardRemove(1);
                line.reset();
            }
        }
    }
}

TEST_F(SocketLines, DtrHeldLowHangsUpAndAGlitchDoesNot) {
    for (int64_t lowMs : {10, 500}) {
        SCOPED_TRACE(lowMs);
        answer(SocketLineOptions{false, false, false});
        out(1, regMcr, 0x0A);
        advance(lowMs);
        out(1, regMcr, 0x0B);
        advance(1);
        if (lowMs * 1000 < SocketLine::dtrHangUpUs) {
            EXPECT_EQ(in(1, regMsr) & 0x80, 0x80);
            sendAll(client, "still");
            EXPECT_EQ(receiveAtCard(5), "still");
        } else {
            EXPECT_EQ(in(1, regMsr) & 0x80, 0);
            EXPECT_TRUE(sawEndOfFile(client));
            EXPECT_LT(fcntl(server, F_GETFD), 0);  // closed
        }
        line->release();
        close(client);
        client = -1;
        serialCardRemove(1);
    }
}

TEST_F(SocketLines, RtsLowHoldsTheCallerBackThroughTheConnection) {
    answer(SocketLineOptions{false, false, false});
    out(1, regMcr, 0x09);
    fcntl(client, F_SETFL, O_NONBLOCK);
    std::string chunk(65536, 'r');
    long sent = 0;
    for (int i = 0; i < 4096; i++) {
        ssize_t n = send(client, chunk.data(), chunk.size(), 0);
        if (n < 0) break;
        sent += n;
        pause();
    }
    EXPECT_LT(sent, 4096L * 65536) << "the caller was never held back";
    EXPECT_EQ(in(1, regLsr) & 0x01, 0);
    out(1, regMcr, 0x0B);
    EXPECT_EQ(receiveAtCard(16), std::string(16, 'r'));
}

TEST_F(SocketLines, AFullOutgoingBufferDropsCtsUntilTheCallerReads) { fullBufferDropsCts(); }

TEST_F(SocketLines, AFullOutgoingBufferDropsCtsAtOnceBetweenTheHostsUpdates) {
    pc.pumpEveryUs = 50;  // the clock stands still: no update comes by itself
    fullBufferDropsCts();
}

// A BBS hands its caller over as descriptor N: no offers, no answers, its
// flags untouched, and at the end the connection is still the host's.
// A run handed to the line at once must leave the caller exactly what the
// same bytes one at a time leave, write for write: each step of a
// pseudo-random script (runs of plain, CR, IAC, NUL and high bytes; time
// passing; an input answered; a wait; a caller who reads only now and
// then, so that batches wait unwritten) is compared by what the far end
// has received after it, on raw, telnet and UTF-8 lines.
TEST_F(SocketLines, ARunTakenAtOnceWritesWhatTheBytesOneAtATimeWrite) {
    const SocketLineOptions kinds[] = {{false, false, false}, {true, false, false}, {true, false, false, false, true}};
    for (const SocketLineOptions& kind : kinds) {
        std::vector<std::string> seen[2];
        for (int way = 0; way < 2; way++) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            int small = 4096;  // a caller who reads late fills the connection soon
            setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            SocketLine line(pair[0], kind);
            std::mt19937 random(7);
            uint64_t inputs = platformInputsTaken;
            std::string got;
            auto drain = [&] {
                char buffer[65536];
                for (ssize_t n; (n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
            };
            for (int step = 0; step < 800; step++) {
                std::string run;
                for (int n = static_cast<int>(random() % 1500); n > 0; n--) {
                    static const char bytes[] = "aaaaaaaaaaaaaaaaaaaabcd\r\n\xff\xb0\xdb";
                    run += bytes[random() % (sizeof bytes - 1)];
                }
                const uint8_t* p = reinterpret_cast<const uint8_t*>(run.data());
                for (size_t done = 0; done < run.size();) {
                    if (!line.canSend()) {  // as the card would wait for it, the caller reading meanwhile
                        drain();
                        line.service(pc.now * 1000);
                    }
                    if (way == 0) {
                        line.send(p[done]);
                        done++;
                    } else {
                        done += static_cast<size_t>(line.sendRun(p + done, static_cast<int>(run.size() - done)));
                    }
                }
                switch (random() % 12) {
                    case 0: pc.now += 1; platformPumpSoon(); platformTouch(); break;  // batches come due
 
                    case 1: platformInputsTaken++; break;                             // the next byte answers one
                    case 2: line.nextEventUs(); break;                                // the machine waits
                    default: break;
                }
                if (random() % 3 == 0) drain();  // the caller reads now and then
                seen[way].push_back(got);
            }
            platformInputsTaken = static_cast<uint32_t>(inputs);
            close(pair[1]);
        }
        ASSERT_EQ(seen[0].size(), seen[1].size());
        for (size_t i = 0; i < seen[0].size(); i++) ASSERT_EQ(seen[1][i], seen[0][i]) << "step " << i;
    }
}

// Output that keeps coming goes out in batches that grow, so that a long
// display costs few writes; the first byte after a quiet spell still goes
// at once, and the batch after it starts small again. Each write is one
// packet here.
TEST_F(SocketLines, BatchesGrowWhileOutputKeepsComingAndStartSmallAfterAPause) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    int room = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    SocketLine line(pair[0], SocketLineOptions{false, false, false});
    auto writes = [&] {
        std::vector<long> sizes;
        char buffer[65536];
        for (ssize_t n; (n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) sizes.push_back(n);
        return sizes;
    };
    auto sendMany = [&](int count) {
        for (int i = 0; i < count; i++) line.send('x');
    };
    sendMany(100000);
    EXPECT_EQ(writes(), (std::vector<long>{1, 4096, 8192, 16384, 32768, 32768}));
    pc.now += 1;  // a quiet spell
    platformPumpSoon();
    platformTouch();
    sendMany(1 + 4096 + 8192);
    EXPECT_EQ(writes(), (std::vector<long>{100000 - 94209 + 1, 4096, 8192}));
    close(pair[1]);
}

TEST_F(SocketLines, AnInheritedSocketIsLeftAsTheHostHadIt) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    client = pair[0];
    int flags = fcntl(pair[1], F_GETFL);
    std::string setting = "fd:" + std::to_string(pair[1]) + ",uart=16450,irq=10";
    for (const char* name : {"RORIDAVO_COM1", "RORIDAVO_COM3", "RORIDAVO_COM4"}) unsetenv(name);
    setenv("RORIDAVO_COM2", setting.c_str(), 1);
    linesFitCards();
    unsetenv("RORIDAVO_COM2");

    EXPECT_EQ(in(2, regMsr) & 0xF0, 0xB0);
    EXPECT_EQ(in(1, regMsr) & 0xF0, 0x00);  // COM1: nothing attached
    out(2, regIir, 0x81);
    EXPECT_EQ(in(2, regIir), 0x01);  // a 16450: no FIFOs
    out(2, regIer, 0x02);
    EXPECT_EQ(portIn(0xA0), 0x04);  // its THR-empty request stands on IRQ 10
    out(2, regIer, 0x00);
    sendAll(client, "\xFF\xFD\x18k");
    EXPECT_EQ(receiveAtCard(1, 2), "k");
    out(2, regData, 'w');
    serialHardwareRelease();
    EXPECT_EQ(readFrom(client, 1), "w");
    EXPECT_TRUE(nothingWaiting(client));  // no offers, no answer, no end of file
    EXPECT_EQ(fcntl(pair[1], F_GETFL), flags);
    EXPECT_GE(fcntl(pair[1], F_GETFD), 0);
    hardwareReset();
    close(pair[1]);
}

TEST_F(SocketLines, AnInheritedSocketEndsOnlyWithAHangUp) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    client = pair[0];
    line = std::make_unique<SocketLine>(pair[1], SocketLineOptions{true, false, true});
    serialCardFit(1, line.get());
    out(1, regMcr, 0x0A);
    advance(500);
    out(1, regMcr, 0x0B);
    EXPECT_TRUE(sawEndOfFile(client));
    EXPECT_LT(fcntl(pair[1], F_GETFD), 0);
}

}  // namespace
