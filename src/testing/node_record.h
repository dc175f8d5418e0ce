// Test support: a host installation for the whole program. The bytes of a
// node-file record with the fields the program uses, and the DOS name of a
// host directory for the paths in the drop file and the node record.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/nodefile.h"

struct NodeRecordFields {
    std::string logPath;
    std::string displayPath;
    uint8_t directVideo = 1;
    uint8_t skipGoodbyePause = 0;
    uint8_t irqLines[nodeIrqLineCount] = {};
    // The length byte as stored; by default the length of the text.
    int logLengthByte = -1;
};

// One 256-byte record; a text longer than 28 is stored cut, with its length byte as given.
inline std::string nodeRecordBytes(const NodeRecordFields& f) {
    std::string r(nodeRecordSize, '\0');
    auto text = [&r](int at, const std::string& s, int lengthByte) {
        r[at] = static_cast<char>(lengthByte >= 0 ? lengthByte : static_cast<int>(s.size()));
        r.replace(at + 1, s.size() < 28 ? s.size() : 28, s.substr(0, 28));
    };
    r[nodeDirectVideoAt] = static_cast<char>(f.directVideo);
    r[nodeSkipGoodbyePauseAt] = static_cast<char>(f.skipGoodbyePause);
    text(nodeLogPathAt, f.logPath, f.logLengthByte);
    text(nodeDisplayPathAt, f.displayPath, -1);
    for (int i = 0; i < nodeIrqLineCount; i++) r[nodeIrqLinesAt + i] = static_cast<char>(f.irqLines[i]);
    return r;
}

// The DOS name of a host directory on drive C: mapped to the host's root
// (/tmp/x gives C:\tmp\x\), with its closing backslash.
inline std::string dosDir(const std::string& host) {
    std::string d = "C:" + host + "/";
    for (char& c : d)
        if (c == '/') c = '\\';
    return d;
}
