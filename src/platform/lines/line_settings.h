// The lines of the four serial cards, as RORIDAVO_COM1 ... RORIDAVO_COM4
// name them:
//
//   listen:[HOST:]PORT   answer one TCP call there (127.0.0.1 when no host)
//                        before the program starts, the wait on the screen
//   connect:HOST:PORT    dial a TCP address before the program starts
//   fd:N                 a connected socket or terminal inherited as
//                        descriptor N (a BBS handing over its caller; a
//                        terminal, as sshd's pty, is run raw for the call)
//   tty:PATH             a modem on a real serial device
//
// followed by options after commas:
//
//   raw                  no telnet on a socket
//   telnet               telnet on an inherited descriptor that is no socket
//   uart=8250|16450|16550  the card's UART (default 16550)
//   irq=N                the card's IRQ (default: the COM number's own)
//   paced                the card carries bytes at its programmed rate both
//                        ways, as a modem line does: ANSI animations run at
//                        the speed they were drawn for
//   utf8                 the caller's terminal reads UTF-8: the PC's
//                        characters go out in UTF-8 and come back as CP437
//   utf8=auto            UTF-8 when the caller's terminal is found to read
//                        it: telnet CHARSET, else on a terminal line the
//                        session's locale, else the terminal's cursor
//                        reports (never on a serial device)
//   boxes=ascii          line, box and block characters drawn with + - | = #,
//                        for a terminal that draws them two columns wide
//                        (utf8=auto chooses it when it finds one)
//
// A port left unset has a card with nothing attached: no carrier. Options
// alone (paced, uart=8250, utf8) are the setting of a port whose line the
// host hands over in its drop file (linesHandOver).
#pragma once

#include "platform/hardware/uart.h"

// Opens the lines the environment names, before the machine takes the
// terminal: listening sockets are bound (their callers are answered by
// linesAnswerCalls), connect lines dialled, serial devices opened and
// inherited descriptors checked. A listen or connect line on a port for
// which wanted[com - 1] is false is left unopened, with a note (linesNote).
// False at the first line that cannot be opened, with one line for the
// sysop in problem that names the setting and the cause; the lines opened
// before it are closed again.
bool linesOpen(const bool wanted[4], char* problem, int problemSize);
// The caller on COM n has a RIPscrip terminal, which draws CP437: the line
// carries the bytes as they are even with the utf8 option, so that RIP
// screens and text alike reach it unchanged. Before linesOpen.
void linesForRipCaller(int com);
// The caller's line that the host hands over in its drop file (DOOR32.SYS):
// descriptor fd, a socket the host has negotiated telnet on, as fd:N, or a
// serial device, as tty: (serialDevice). COM n's setting may then give
// options alone; a line of its own there is a set-up mistake. `source`
// names where the descriptor was found, for the sysop ("DOOR32.SYS line
// 2"). Takes effect at the next linesOpen.
void linesHandOver(int com, int fd, bool serialDevice, const char* source);
// A descriptor handed over as a caller's line that holds no caller: a pipe
// or a file (ssh given a command without -t, say), where the call would end
// at once as a lost carrier. True with why, for the sysop and the caller.
bool lineHoldsNoCaller(int fd, char* why, int size);
// Why the line of COM n was left unopened; empty when it was not.
const char* linesNote(int com);
// Fits the four cards with the lines opened (opening them all first, with
// any problem on stderr, when linesOpen was not called). Call once, after
// the machine is installed.
void linesFitCards();
// Waits for the caller of each listening line, the wait and the connection
// shown on the local screen (cleared again once all callers are on line);
// then finds out what each utf8=auto line's caller reads, a second or two
// at most, each finding in the log.
// False when Esc or Ctrl-C at the local keyboard ended the wait.
bool linesAnswerCalls();

// A line setting as the environment gives it.
struct LineSetting {
    // none: options alone, for a line the host hands over
    enum Kind { none, listen, connect, inherited, tty } kind = none;
    char host[128] = "";
    char port[16] = "";
    int fd = -1;
    char path[256] = "";
    int telnet = -1;  // -1 as the kind has it, 0 raw, 1 telnet
    UartKind uart = UartKind::uart16550;
    int irq = 0;
    bool paced = false;
    bool utf8 = false;
    bool utf8Auto = false;  // utf8=auto: UTF-8 when the caller's terminal is found to read it
    bool asciiBoxes = false;  // boxes=ascii: line, box and block characters drawn with ASCII
};
// Parses one setting: no spaces, a known kind or options alone, ports
// 1-65535 (or a TCP service name), known options. False with the reason in error when it is
// not one.
bool parseLineSetting(const char* text, LineSetting* out, char* error, int errorSize);
// Options alone, as for a line the host hands over: false with the first
// word that is no option, and why, in error.
bool parseLineOptions(const char* text, LineSetting* out, char* error, int errorSize);
