// Fuzz target: a whole call on the simulated PC, everything from the
// fuzzer: the files in the node directory, the caller's bytes and the
// sysop's keys at moments of the clock, the carrier drop, the modem kind
// and the arguments. The input is text in sections, each a header line
// starting with "@@" and the bytes up to the next "\n@@":
//
//   @@file MGDOORS.DAT       a file in the node directory (drive C:)
//   @@caller 3.5             bytes the caller sends at 3.5 s
//   @@keys 10                keys typed at the local keyboard at 10 s (a zero
//                            and a scan code: an extended key)
//   @@carrier 12             the carrier drops at 12 s (no bytes); it
//                            drops after an hour in any case
//   @@break 4                a break arrives from the line at 4 s
//   @@modem hayes            the modem: dtr (default), hayes or deaf
//   @@args /NG               the command line
//   @@fault CALLERS.TMP 40 29 1 0
//                            DOS calls of a function (hex AH) on a file fail
//                            with a DOS error, after SKIP calls, TIMES times
//                            (0: from then on)
//   @@diskfull HEYSYSOP.LOG 20  the disk is full once the file grew by 20 bytes
//
// Besides every ending's checks: a log the fuzzer did not write holds only
// whole lines, and the caller log at most one.
// Unknown headers are skipped. Seeds are in fuzz/corpus/session.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"

namespace {
// Seconds after the start, 0-3600, from the header's argument.
int64_t momentMs(const std::string& argument) {
    double seconds = std::strtod(argument.c_str(), nullptr);
    if (!(seconds >= 0)) seconds = 0;
    if (seconds > 3600) seconds = 3600;
    return static_cast<int64_t>(seconds * 1000);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// "@@fault NAME AH ERROR [SKIP [TIMES]]" and "@@diskfull NAME ROOM".
void addFault(const FuzzSection& s) {
    std::vector<std::string> w = words(s.argument);
    if (w.empty() || !fuzzPlainName(w[0])) return;
    auto number = [&w](size_t i, int base) { return i < w.size() ? std::strtol(w[i].c_str(), nullptr, base) : 0; };
    if (s.header == "diskfull") {
        simAddDiskFull(simState(), w[0].c_str(), static_cast<uint32_t>(number(1, 10) & 0xFFFF));
        return;
    }
    uint8_t function = static_cast<uint8_t>(number(1, 16));
    uint16_t error = static_cast<uint16_t>(number(2, 10));
    int skip = static_cast<int>(number(3, 10) & 0xFF), times = static_cast<int>(number(4, 10) & 0xFF);
    simAddDosFault(simState(), function, w[0].c_str(), error, skip, times);
}

std::string fileText(const std::string& name) {
    std::ifstream in(fuzzNodeDirectory() + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int lineCount(const std::string& text) {
    int n = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) n++;
    return n;
}

void checkLog(const std::string& name, int mostLines) {
    std::string text = fileText(name);
    fuzzCheck(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0, "a log holds only whole lines");
    fuzzCheck(mostLines < 0 || lineCount(text) <= mostLines, "one caller-log line a call at most");
}

SimModemKind modemKind(const std::string& name) {
    if (name == "hayes") return SimModemKind::hayes;
    if (name == "deaf") return SimModemKind::deaf;
    return SimModemKind::dropsOnDtr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<FuzzSection> parts = fuzzSections(data, size);
    fuzzFreshRun();
    SimModemKind kind = SimModemKind::dropsOnDtr;
    for (const FuzzSection& s : parts)
        if (s.header == "modem") kind = modemKind(s.argument);
    SimModem& modem = fuzzFitModem(kind);
    int64_t start = simState()->nowMs;
    std::vector<std::string> args;
    std::vector<std::pair<int64_t, std::string>> keys;
    bool logsGiven = false;
    for (const FuzzSection& s : parts) {
        if (s.header == "file" && fuzzPlainName(s.argument)) {
            fuzzWriteFile(s.argument, fuzzConfined(s.body));
            std::string upper = s.argument;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            logsGiven = logsGiven || upper == "CALLERS.TMP" || upper == "HEYSYSOP.LOG";
        }
        else if (s.header == "caller") simModemReceive(&modem, start + momentMs(s.argument), s.body);
        else if (s.header == "carrier") simModemCarrier(&modem, start + momentMs(s.argument), false);
        else if (s.header == "break") simModemBreak(&modem, start + momentMs(s.argument));
        else if (s.header == "args" && !s.argument.empty()) args.push_back(s.argument);
        else if (s.header == "keys") keys.emplace_back(momentMs(s.argument), s.body);
        else if (s.header == "fault" || s.header == "diskfull") addFault(s);
    }
    // The keyboard script goes in time order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ms, text] : keys) fuzzKeys(ms / 1000.0, text);
    // The caller gives up within the hour at the latest: a modem that keeps
    // the line through every hang-up (deaf) keeps the program trying, as it
    // should, for as long as the carrier stays.
    simModemCarrier(&modem, start + 3600 * 1000 + 1, false);
    fuzzRunProgram(args);
    if (!logsGiven) {
        checkLog("CALLERS.TMP", 1);
        checkLog("HEYSYSOP.LOG", -1);
    }
    return 0;
}
