// Reading the node file. The file belongs to the host, which may hold it
// open on this or another node, so it is opened with deny-none sharing and
// closed again straight after the one read. Only a complete first record
// counts as a host installation; anything less leaves the program as if
// it ran without one.
#include "bbs/nodefile.h"

#include <cstring>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "bbs/logs.h"
#include "platform/pc.h"
#include "sharefile/sharefile.h"

NodeFileState nodeFile;

namespace {
uint16_t nodeHandle = dosNoHandle;

// A length byte and 28 positions; a length above 28 counts as 28.
Text<28> recordText(uint16_t offset) {
    const uint8_t* field = nodeFile.record.bytes + offset;
    int length = field[0] > nodePathLength ? nodePathLength : field[0];
    Text<28> text;
    text.assign(reinterpret_cast<const char*>(field + 1), static_cast<size_t>(length));
    return text;
}

// Opens the file with deny-none sharing (the host may have it open) and
// reads record 0 whole; false when that is not possible.
bool readFirstRecord(const Text255& name) {
    setOpenMode(openReadWriteDenyNone);
    uint16_t result = dosOpen(name.c_str(), openMode, &nodeHandle);
    setOpenMode(openReadWriteCompatible);
    if (result != dosOk) {
        nodeHandle = dosNoHandle;
        logFileProblem("not loaded", name, result);
        return false;
    }
    uint32_t position;
    uint16_t done = 0;
    bool whole = dosSeek(nodeHandle, 0, 0, &position) == dosOk &&
                 dosRead(nodeHandle, nodeFile.record.bytes, nodeRecordSize, &done) == dosOk &&
                 done == nodeRecordSize;
    closeNodeFile();
    if (!whole) logFileProblem("not loaded: shorter than one record", name, dosOk);
    return whole;
}

// The fields of a record read whole: both directories end in a backslash
// (a 28-character one that does not keeps its 28 characters), and a zero
// video flag sends the console through the BIOS.
void takeFields() {
    const uint8_t* bytes = nodeFile.record.bytes;
    nodeFile.logPath = withBackslash(Text255(recordText(nodeLogPathAt)));
    nodeFile.displayPath = withBackslash(Text255(recordText(nodeDisplayPathAt)));
    nodeFile.directVideoFlag = bytes[nodeDirectVideoAt];
    nodeFile.skipGoodbyePause = bytes[nodeSkipGoodbyePauseAt];
    std::memcpy(nodeFile.irqLines, bytes + nodeIrqLinesAt, nodeIrqLineCount);
    if (nodeFile.directVideoFlag == 0) conSetDirectVideo(false);
}
}  // namespace

Text255 nodeFilePath() {
    Text255 name = callInfo.hostPath;
    name += "MGNODE.DAT";
    return name;
}

void readNodeFile() {
    nodeFile = NodeFileState{};
    nodeFile.loaded = readFirstRecord(nodeFilePath());
    if (nodeFile.loaded) {
        takeFields();
        return;
    }
    // No installation: the record counts as all zeros, and the log
    // directory is where the program was started.
    nodeFile = NodeFileState{};
    nodeFile.logPath = startup.currentDirectory;
}

void resetNodeFile() {
    nodeFile = NodeFileState{};
    nodeHandle = dosNoHandle;
}

void closeNodeFile() {
    if (nodeHandle == dosNoHandle) return;
    dosClose(nodeHandle);
    nodeHandle = dosNoHandle;
}
