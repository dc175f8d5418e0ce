// Test support: the whole program on the simulated PC with a remote
// caller on COM1 and the host's installation in the run's directory (node
// record with the IRQs of an AT, logs and screens there, a menu of three).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/node_record.h"
#include "testing/sim_runner.h"

inline const char* remoteMenuFile = "Games,10,,GAMES\r\nMail,10,,MAIL\r\nSysop,100,,SYSOP\r\n";
// A drop file for ANN SMITH at 2400 on COM1, her host directory the one
// given; the RIP line (34) as given.
inline std::vector<std::string> remoteDrop(const std::string& hostPath, const std::string& logon, const std::string& rip) {
    std::vector<std::string> lines = {"5", "ANN SMITH", "", "ANN", "2400", "1", "", "", hostPath, "", "10", "", "",
                                      "20", logon, "0", "", "", "FALSE", "2400", "FALSE"};
    while (lines.size() < 33) lines.push_back("");
    lines.push_back(rip);
    return lines;
}

// A host installation with a remote caller on COM1.
inline SimModem& remoteCall(SimScenario& s, SimModemKind kind = SimModemKind::dropsOnDtr,
                     const std::string& logon = "35940", const std::string& rip = "") {
    NodeRecordFields node;
    node.displayPath = dosDir(s.dir());
    node.logPath = dosDir(s.dir());
    uint8_t irqs[] = {4, 3, 4, 3, 0, 0, 0};
    for (int i = 0; i < 7; i++) node.irqLines[i] = irqs[i];
    s.dropFile(remoteDrop(dosDir(s.dir()), logon, rip)).file("MGNODE.DAT", nodeRecordBytes(node)).file("MGDOREXT.MNU", remoteMenuFile);
    return s.modem(kind);
}
