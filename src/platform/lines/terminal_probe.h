// What utf8=auto finds out about a caller's terminal when no telnet option
// told: the session's locale where the line has one (a pty from sshd
// carries the client's LANG and LC_ variables), else the terminal's own
// cursor reports. The probe writes, after a CR, a cursor position request
// (Esc [ 6 n), a two-byte UTF-8 character, a request, a box line in UTF-8
// and a request. The first character takes one column on a UTF-8 terminal
// and two on a terminal of bytes; the box line takes two columns on a
// terminal that draws box characters wide. A terminal that gives no whole
// answer keeps CP437.
#pragma once

#include <cstdint>

enum class TerminalKind {
    unknown,        // nothing told: CP437 as ever
    bytes,          // a terminal of bytes (CP437, or another 8-bit set)
    utf8,           // UTF-8
    utf8WideBoxes,  // UTF-8 with box characters two columns wide
};

// The kind the locale names: the first of LC_ALL, LC_CTYPE and LANG that
// is set and not empty decides, as for any program. UTF-8 (or utf8) in
// its name is utf8; C and POSIX, which name no character set of a
// terminal, are unknown; any other is bytes. Any argument may be null.
TerminalKind localeTerminalKind(const char* lcAll, const char* lcCtype, const char* lang);

struct TerminalProbe {
    static constexpr int questionSize = 18;
    // Longest erase: CR, a space for each byte of the question, CR.
    static constexpr int eraseSize = questionSize + 2;

    // The bytes to send; returns how many (questionSize).
    static int question(uint8_t* out);
    // Takes what came back, in pieces as they came; anything that is not a
    // cursor report is passed over. True once the three reports are in.
    bool feed(const uint8_t* bytes, int count);
    bool answered() const { return reports_ == 3; }
    // What the answers tell; unknown until they are all in, and when they
    // do not add up (a report on another row, a width no terminal has).
    TerminalKind kind() const;
    // What erases the question's drawing: on a terminal that answered, CR
    // and erase to the end of the line; on one that did not, which may not
    // know ANSI, CR, spaces over all it may have shown, CR. Returns how
    // many bytes.
    int erase(uint8_t* out) const;

private:
    enum State { idle, escape, bracket, row, column } state_ = idle;
    int number_[2] = {0, 0};
    int rows_[3] = {0, 0, 0}, columns_[3] = {0, 0, 0};
    int reports_ = 0;
};
