// The DOS file services (INT 21h 19h, 3Ch-42h, 47h, 4Eh, 5Bh and a
// whole-file lock) over the host file system: each call is first offered
// to the machine to fail (the simulated side's failing drive and full
// disk, Machine::dosFault), then done by the handle table, and reported
// for the machine's record.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/drive_map.h"
#include "platform/dos/file_handles.h"
#include "platform/dos/host_path.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {

// A file call is work: a program busy with files is not waiting, so the
// clock reads between its calls never add up to an idle wait.
uint16_t report(uint8_t function, uint8_t al, const char* path, uint16_t result) {
    platformActivity();
    if (machine()) machine()->recordDosCall(function, al, path, result);
    return result;
}

// A fault the machine makes this call fail with, or dosOk; calls on no
// named file are never failed.
uint16_t injected(uint8_t function, const char* name, uint32_t* growth = nullptr) {
    uint32_t none = 0;
    if (!machine() || !name) return dosOk;
    return machine()->dosFault(function, name, growth ? growth : &none);
}

uint16_t findFile(const char* path, uint8_t mask, DosFindResult* found) {
    *found = DosFindResult{};
    // Only exact names are looked up; a pattern matches nothing.
    if (std::strpbrk(path, "?*")) return dosErrNoMoreFiles;
    std::string host;
    bool exists;
    if (uint16_t e = resolveHostPath(path, &host, &exists)) return e;
    if (!exists) return dosErrFileNotFound;  // its directory was just walked
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return openErrorOf(errno, host);
    bool directory = S_ISDIR(st.st_mode);
    // Ordinary files are always found, directories only when asked for.
    if (directory && !(mask & dosAttrDirectory)) return dosErrFileNotFound;
    found->attributes = directory ? dosAttrDirectory : dosAttrArchive;
    if (!directory && (st.st_mode & 0222) == 0) found->attributes |= dosAttrReadOnly;
    found->size = directory ? 0 : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    std::snprintf(found->name, sizeof found->name, "%s", host.substr(host.rfind('/') + 1).c_str());
    return dosOk;
}

uint16_t currentDirectory(uint8_t drive, char out[64]) {
    out[0] = 0;
    int cwdDrive;
    std::string rest;
    bool onDrive = workingDirectoryOnDrive(&cwdDrive, &rest);
    if (drive == 0 && !onDrive) return dosErrInvalidDrive;
    int wanted = drive == 0 ? cwdDrive : drive - 1;
    if (!driveMapped(wanted)) return dosErrInvalidDrive;
    // Drives other than the working directory's stand at their root.
    if (!onDrive || wanted != cwdDrive) return dosOk;
    // A path too long for DOS's 64 bytes is refused rather than cut.
    if (rest.size() > 63) return dosErrPathNotFound;
    std::snprintf(out, 64, "%s", rest.c_str());
    return dosOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// The services: each reports itself for the machine's record.

uint16_t dosCreate(const char* path, uint16_t attributes, uint16_t* handle) {
    *handle = dosNoHandle;
    uint16_t fault = injected(0x3C, path);
    return report(0x3C, static_cast<uint8_t>(attributes), path,
                  fault ? fault : createFile(path, attributes, false, handle));
}

uint16_t dosCreateNew(const char* path, uint16_t attributes, uint16_t* handle) {
    *handle = dosNoHandle;
    uint16_t fault = injected(0x5B, path);
    return report(0x5B, static_cast<uint8_t>(attributes), path,
                  fault ? fault : createFile(path, attributes, true, handle));
}

uint16_t dosOpen(const char* path, uint8_t mode, uint16_t* handle) {
    *handle = dosNoHandle;
    uint16_t fault = injected(0x3D, path);
    return report(0x3D, mode, path, fault ? fault : openFile(path, mode, handle));
}

// A close that fails still gives the handle back, as the host's does.
uint16_t dosClose(uint16_t handle) {
    uint16_t fault = injected(0x3E, handleName(handle));
    uint16_t result = closeFile(handle);
    return report(0x3E, 0, nullptr, fault ? fault : result);
}

uint16_t dosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    uint16_t fault = injected(0x3F, handleName(handle));
    return report(0x3F, 0, nullptr, fault ? fault : readFile(handle, static_cast<uint8_t*>(buffer), count, done));
}

uint16_t dosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    uint32_t growth = writeGrowth(handle, count), taken = growth;
    if (uint16_t fault = injected(0x40, handleName(handle), &taken)) return report(0x40, 0, nullptr, fault);
    // A full disk takes only part of the write (none at all: nothing is
    // written, and a write of no bytes must not become a cut).
    uint16_t fits = static_cast<uint16_t>(count - (growth - (taken < growth ? taken : growth)));
    if (fits == 0 && count > 0) return report(0x40, 0, nullptr, dosOk);
    return report(0x40, 0, nullptr, writeFile(handle, static_cast<const uint8_t*>(buffer), fits, done));
}

uint16_t dosSeek(uint16_t handle, uint8_t method, int32_t offset, uint32_t* position) {
    *position = 0;
    uint16_t fault = injected(0x42, handleName(handle));
    return report(0x42, 0, nullptr, fault ? fault : seekFile(handle, method, offset, position));
}

uint8_t dosCurrentDrive() {
    report(0x19, 0, nullptr, dosOk);
    return static_cast<uint8_t>(currentDrive());
}

uint16_t dosCurrentDirectory(uint8_t drive, char out[64]) {
    return report(0x47, 0, nullptr, currentDirectory(drive, out));
}

// Reported as 47h, the call DOS programs make for it.
void dosFullCurrentDirectory(char out[256]) {
    int drive;
    std::string rest;
    if (workingDirectoryOnDrive(&drive, &rest))
        std::snprintf(out, 256, "%c:\\%s", 'A' + drive, rest.c_str());
    else
        std::snprintf(out, 256, "%s", workingDirectory().c_str());
    report(0x47, 0, nullptr, dosOk);
}

uint16_t dosFindFirst(const char* path, uint8_t attributeMask, DosFindResult* found) {
    *found = DosFindResult{};
    uint16_t fault = injected(0x4E, path);
    return report(0x4E, attributeMask, path, fault ? fault : findFile(path, attributeMask, found));
}

// No DOS call: not in the record, and no fault is injected.
uint16_t dosCheckAppendTarget(uint16_t handle) { return checkAppendable(handle); }

// Reported as 5Ch, DOS's record-lock call.
uint16_t dosLockWholeFile(uint16_t handle) {
    uint16_t fault = injected(0x5C, handleName(handle));
    return report(0x5C, 0, nullptr, fault ? fault : lockFile(handle));
}
