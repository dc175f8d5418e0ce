// The DOS file services (INT 21h 19h, 3Ch-42h, 47h, 4Eh, 5Bh and a
// whole-file lock) over the host file system. DOS handles are numbers of
// our own, 5 to 34 as under FILES=30, each standing for one host
// descriptor, so a host descriptor 0-4 can never pass for a standard
// device. Attributes are read from the mode bits: a file without any write
// bit is read-only, and that is enforced here because the program may run
// as root.
//
// Sharing: deny-none and compatibility opens coexist with any other process,
// which is all the program asks for. The stricter sharing modes are accepted
// but not enforced between processes; appending writers serialise through
// dosLockWholeFile instead.
//
// Before each call on a named file the machine may fail it (the simulated
// side's failing drive and full disk, Machine::dosFault).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// ---------------------------------------------------------------------------
// The drive map.

struct DriveMap {
    bool loaded;
    std::string roots[26];  // host directory of A: .. Z:, empty when unmapped
};
DriveMap drives;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (upperAscii(*a) != upperAscii(*b)) return false;
    return *a == *b;
}

// A root as the working directory will show it: symbolic links resolved
// (getcwd gives the real path), no trailing slash.
std::string canonicalRoot(const std::string& root) {
    char real[PATH_MAX];
    std::string r = realpath(root.c_str(), real) ? real : root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

// One entry of the drive map, "C=/srv/bbs": its drive (0 for A:) and host
// directory; false when it is not a letter, '=' and an absolute path.
bool parseDriveEntry(const std::string& entry, int* drive, std::string* root) {
    char letter = entry.empty() ? 0 : upperAscii(entry[0]);
    if (!(letter >= 'A' && letter <= 'Z' && entry.size() > 2 && entry[1] == '=' && entry[2] == '/')) return false;
    *drive = letter - 'A';
    *root = entry.substr(2);
    return true;
}

// Calls each(entry) for the entries of "C=/srv/bbs;D=/mnt/files", empty
// ones (a doubled or last ';') left out; stops when each returns false.
template <typename Each>
bool forEachDriveEntry(const std::string& all, Each each) {
    size_t from = 0;
    while (from <= all.size()) {
        size_t end = all.find(';', from);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(from, end - from);
        if (!entry.empty() && !each(entry)) return false;
        from = end + 1;
    }
    return true;
}

// RORIDAVO_DRIVES. Entries that are not a letter, '=' and an absolute path
// are passed over (the settings check has refused them before the program
// starts); with none left, C: is the host's root.
void loadDriveMap() {
    drives = DriveMap{};
    drives.loaded = true;
    bool any = false;
    if (const char* env = std::getenv("RORIDAVO_DRIVES")) {
        forEachDriveEntry(env, [&](const std::string& entry) {
            int drive;
            std::string root;
            if (parseDriveEntry(entry, &drive, &root)) {
                drives.roots[drive] = canonicalRoot(root);
                any = true;
            }
            return true;
        });
    }
    if (!any) drives.roots['C' - 'A'] = "/";
}

const std::string& driveRoot(int drive) {
    if (!drives.loaded) loadDriveMap();
    return drives.roots[drive];
}

bool driveMapped(int drive) { return drive >= 0 && drive < 26 && !driveRoot(drive).empty(); }

// Whether path lies in the directory root (component by component).
bool underRoot(const std::string& path, const std::string& root) {
    if (root == "/") return path[0] == '/';
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The mapped drive whose root is the longest prefix of the host path, or -1.
int driveOf(const std::string& hostPath) {
    int best = -1;
    for (int d = 0; d < 26; d++)
        if (driveMapped(d) && underRoot(hostPath, driveRoot(d)) &&
            (best < 0 || driveRoot(d).size() > driveRoot(best).size()))
            best = d;
    return best;
}

std::string workingDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// The drive of the working directory; C: when it falls under none.
int currentDrive() {
    int d = driveOf(workingDirectory());
    return d < 0 ? 2 : d;
}

// The working directory below its drive's root, '\'-separated, without a
// leading backslash; false when it falls under no mapped drive.
bool workingDirectoryOnDrive(int* drive, std::string* rest) {
    std::string cwd = workingDirectory();
    *drive = driveOf(cwd);
    if (*drive < 0) return false;
    const std::string& root = driveRoot(*drive);
    *rest = cwd.substr(root == "/" ? 1 : root.size());
    if (!rest->empty() && rest->front() == '/') rest->erase(0, 1);
    for (char& c : *rest)
        if (c == '/') c = '\\';
    return true;
}

// ---------------------------------------------------------------------------
// Names on the host.

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What kind of entry a name found in a directory is, as far as its lookup
// told (a symbolic link or an unknown kind must be followed to know).
enum class EntryKind { directory, other, unknown };

EntryKind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::directory;
    return S_ISLNK(mode) ? EntryKind::unknown : EntryKind::other;
}

EntryKind kindOf(unsigned char type) {
    if (type == DT_DIR) return EntryKind::directory;
    return type == DT_LNK || type == DT_UNKNOWN ? EntryKind::unknown : EntryKind::other;
}

// The entry of dir that name stands for: itself when it exists, else the
// first (in byte order, so the choice is stable) that differs only in case.
bool matchEntry(const std::string& dir, const std::string& name, std::string* found, EntryKind* kind) {
    struct stat st;
    if (lstat(joinPath(dir, name).c_str(), &st) == 0) {
        *found = name;
        *kind = kindOf(st.st_mode);
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (!sameIgnoringCase(e->d_name, name.c_str())) continue;
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) {
            *found = e->d_name;
            *kind = kindOf(e->d_type);
        }
        any = true;
    }
    closedir(d);
    return any;
}

// Whether the entry found is a directory; only a link or an entry of
// unknown kind costs a look at what it leads to.
bool leadsToDirectory(const std::string& path, EntryKind kind) {
    return kind == EntryKind::directory || (kind == EntryKind::unknown && isDirectory(path));
}

// Where a DOS path starts: the directory its first component is looked up
// in. Moves p past the drive.
uint16_t startDirectory(const char*& p, std::string* base) {
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        int drive = upperAscii(p[0]) - 'A';
        p += 2;
        if (!driveMapped(drive)) return dosErrPathNotFound;
        // "X:name" is relative to the working directory only on the
        // current drive; on any other, to that drive's root.
        bool relative = !isSeparator(*p) && drive == driveOf(workingDirectory());
        *base = relative ? workingDirectory() : driveRoot(drive);
    } else if (*p == '/') {
        *base = "/";
    } else if (*p == '\\') {
        if (!driveMapped(currentDrive())) return dosErrPathNotFound;
        *base = driveRoot(currentDrive());
    } else {
        *base = workingDirectory();
    }
    return base->empty() ? dosErrPathNotFound : dosOk;
}

// Splits the rest of a DOS path at either separator; empty components
// (doubled or leading separators) drop out, a trailing one leaves "" last.
std::vector<std::string> splitComponents(const char* p) {
    std::vector<std::string> parts;
    std::string part;
    for (;; p++) {
        if (*p && !isSeparator(*p)) {
            part += *p;
            continue;
        }
        if (!part.empty() || !*p) parts.push_back(part);
        part.clear();
        if (!*p) return parts;
    }
}

}  // namespace

void dosResetDriveMap() { drives.loaded = false; }

bool dosCheckDriveMap(const char* text, char* problem, int size) {
    bool seen[26] = {};
    return forEachDriveEntry(text, [&](const std::string& entry) {
        int drive;
        std::string root;
        struct stat st;
        if (entry.front() == ' ' || entry.back() == ' ')
            std::snprintf(problem, size, "stray space in \"%s\"", entry.c_str());
        else if (!parseDriveEntry(entry, &drive, &root))
            std::snprintf(problem, size, "\"%s\" is not LETTER=/DIRECTORY", entry.c_str());
        else if (seen[drive])
            std::snprintf(problem, size, "drive %c: is named twice", 'A' + drive);
        else if (stat(root.c_str(), &st) != 0)
            std::snprintf(problem, size, "drive %c: %s: %s", 'A' + drive, root.c_str(), std::strerror(errno));
        else if (!S_ISDIR(st.st_mode))
            std::snprintf(problem, size, "drive %c: %s is not a directory", 'A' + drive, root.c_str());
        else
            return seen[drive] = true;
        return false;
    });
}

namespace {

// Whether the directory components lead, letter for letter, from dir to
// the working directory: then that is where they lead, with nothing to look
// up (getcwd gives the real path of a directory that is there). The DOS
// names a program builds from its current directory are of this kind.
bool leadsToWorkingDirectory(const std::string& dir, const std::vector<std::string>& parts, size_t count,
                             const std::string& cwd) {
    std::string path = dir;
    for (size_t i = 0; i < count; i++) {
        if (parts[i] == "." || parts[i] == "..") return false;
        path = joinPath(path, parts[i]);
    }
    return count > 0 && path == cwd;
}

// The host path a DOS path stands for; *exists tells whether its last
// component was found there.
uint16_t resolveHostPath(const char* dosPath, std::string* hostPath, bool* exists) {
    *exists = false;
    if (!dosPath) return dosErrPathNotFound;
    const char* p = dosPath;
    std::string dir;
    if (uint16_t e = startDirectory(p, &dir)) return e;
    std::vector<std::string> parts = splitComponents(p);
    size_t n = parts.size();
    const std::string& last = parts[n - 1];
    if (last.empty() || last == "." || last == "..") return dosErrPathNotFound;
    if (std::string cwd = n > 1 ? workingDirectory() : ""; leadsToWorkingDirectory(dir, parts, n - 1, cwd)) {
        dir = cwd;
    } else {
        for (size_t i = 0; i + 1 < n; i++) {
            std::string found;
            if (parts[i] == ".") continue;
            if (parts[i] == "..") {
                dir = parentOf(dir);
                continue;
            }
            EntryKind kind;
            if (!matchEntry(dir, parts[i], &found, &kind) || !leadsToDirectory(joinPath(dir, found), kind))
                return dosErrPathNotFound;
            dir = joinPath(dir, found);
        }
    }
    std::string found;
    EntryKind kind;
    *exists = matchEntry(dir, last, &found, &kind);
    *hostPath = joinPath(dir, *exists ? found : last);
    return dosOk;
}

}  // namespace

uint16_t dosHostPath(const char* dosPath, std::string* hostPath) {
    bool exists;
    return resolveHostPath(dosPath, hostPath, &exists);
}

namespace {

// ---------------------------------------------------------------------------
// Results.

// A file call is work: a program busy with files is not waiting, so the
// clock reads between its calls never add up to an idle wait.
uint16_t report(uint8_t function, uint8_t al, const char* path, uint16_t result) {
    platformActivity();
    if (machine()) machine()->recordDosCall(function, al, path, result);
    return result;
}

DosError dosErrorOf(int e) {
    switch (e) {
    case ENOENT: return dosErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return dosErrPathNotFound;
    case EMFILE: case ENFILE: return dosErrTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: return dosErrAccessDenied;
    case EBADF: return dosErrInvalidHandle;
    case EAGAIN: return dosErrSharingViolation;  // EWOULDBLOCK is the same number on Linux
    case ENOSPC: case EDQUOT: return dosErrDiskFull;
    case EEXIST: return dosErrFileExists;
    default: return dosErrGeneralFailure;
    }
}

// A missing file is error 2, but 3 when the directory it should be in is
// gone (removed after the name was looked up).
uint16_t openErrorOf(int e, const std::string& hostPath) {
    if (e == ENOENT && !isDirectory(parentOf(hostPath))) return dosErrPathNotFound;
    return dosErrorOf(e);
}

// ---------------------------------------------------------------------------
// The handle table.

constexpr int handleSlots = 30;

// A DOS program reads its files in small pieces (a text file a 128-byte
// block at a time), and a system call for each costs more than the work on
// the bytes. So a handle on a regular file reads ahead into a buffer of its
// own; the program sees the same bytes and makes the same DOS calls. Every
// other call on the handle, and a write through any handle, first puts the
// host's file position back where the program's is and forgets what was
// read ahead, so that a write, a seek, a lock or a size sees the file as it
// is. (What another program changes in place while this one reads shows as
// it would have a moment earlier, when the bytes were read ahead.)
constexpr int readAheadBytes = 8192;

struct ReadAhead {
    bool regularFile;
    int at, end;  // bytes[at..end) are the file's next bytes for the program
    uint8_t bytes[readAheadBytes];
};

struct HandleTable {
    bool used[handleSlots];
    int fd[handleSlots];
    std::string name[handleSlots];  // the DOS name it was opened by
    ReadAhead ahead[handleSlots];
};
HandleTable handles;

int freeSlot() {
    for (int i = 0; i < handleSlots; i++)
        if (!handles.used[i]) return i;
    return -1;
}

uint16_t takeHandle(int fd, const char* name, uint16_t* handle) {
    int slot = freeSlot();
    handles.used[slot] = true;
    handles.fd[slot] = fd;
    handles.name[slot] = name;
    struct stat st;
    ReadAhead& ahead = handles.ahead[slot];
    ahead.regularFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ahead.at = ahead.end = 0;
    *handle = static_cast<uint16_t>(dosFirstFileHandle + slot);
    return dosOk;
}

// The slot of an open DOS handle, or -1.
int openSlot(uint16_t handle) {
    int slot = handle - dosFirstFileHandle;
    return slot >= 0 && slot < handleSlots && handles.used[slot] ? slot : -1;
}

// The host's file position back where the program's is.
void settleReadAhead(int slot) {
    ReadAhead& ahead = handles.ahead[slot];
    if (ahead.end > ahead.at) lseek(handles.fd[slot], ahead.at - ahead.end, SEEK_CUR);
    ahead.at = ahead.end = 0;
}

void settleAllReadAhead() {
    for (int slot = 0; slot < handleSlots; slot++)
        if (handles.used[slot]) settleReadAhead(slot);
}

// The host descriptor of an open DOS handle, or -1, with nothing read
// ahead on it.
int hostFd(uint16_t handle) {
    int slot = openSlot(handle);
    if (slot < 0) return -1;
    settleReadAhead(slot);
    return handles.fd[slot];
}

// The DOS name an open handle was opened by; null for the standard devices
// and for handles not open.
const char* handleName(uint16_t handle) {
    int slot = openSlot(handle);
    return slot < 0 ? nullptr : handles.name[slot].c_str();
}

// A fault the machine makes this call fail with, or dosOk; calls on no
// named file are never failed.
uint16_t injected(uint8_t function, const char* name, uint32_t* growth = nullptr) {
    uint32_t none = 0;
    if (!machine() || !name) return dosOk;
    return machine()->dosFault(function, name, growth ? growth : &none);
}

// How many bytes a write of count bytes at the file pointer adds beyond
// the file's end.
uint32_t writeGrowth(uint16_t handle, uint16_t count) {
    int fd = hostFd(handle);
    struct stat st;
    off_t at = fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
    if (at < 0 || fstat(fd, &st) != 0 || at + count <= st.st_size) return 0;
    return static_cast<uint32_t>(at + count - (at > st.st_size ? at : st.st_size));
}

// What DOS refuses that the host might allow: opening a directory, and
// writing a read-only file (root may write any file).
uint16_t refusedByAttributes(int fd, bool forWriting) {
    struct stat st;
    if (fstat(fd, &st) != 0) return dosErrorOf(errno);
    if (S_ISDIR(st.st_mode)) return dosErrAccessDenied;
    if (forWriting && (st.st_mode & 0222) == 0) return dosErrAccessDenied;
    return dosOk;
}

int openHost(const std::string& hostPath, int flags, mode_t perms = 0) {
    int fd = -1;
    do fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY, perms);
    while (fd < 0 && errno == EINTR);
    return fd;
}

uint16_t openFile(const char* path, uint8_t mode, uint16_t* handle) {
    int access = mode & 0x07;
    int sharing = (mode >> 4) & 0x07;
    if (access > dosAccessReadWrite || sharing > (dosShareDenyNone >> 4)) return dosErrInvalidAccess;
    if (freeSlot() < 0) return dosErrTooManyOpenFiles;
    std::string host;
    bool exists;
    if (uint16_t e = resolveHostPath(path, &host, &exists)) return e;
    if (!exists) return dosErrFileNotFound;  // its directory was just walked
    int fd = openHost(host, access == dosAccessRead ? O_RDONLY : access == dosAccessWrite ? O_WRONLY : O_RDWR);
    // A file with write bits that this user may not write (a root-owned
    // 0644 menu for a door run as the BBS's user) is no read-only file to
    // DOS: a read/write open gets it for reading, and a write on it is then
    // refused with access denied, as DOS refuses one on a handle opened
    // for reading.
    if (fd < 0 && (errno == EACCES || errno == EPERM) && access == dosAccessReadWrite) {
        int denied = errno;
        fd = openHost(host, O_RDONLY);
        if (fd < 0) errno = denied;
    }
    if (fd < 0) return openErrorOf(errno, host);
    if (uint16_t e = refusedByAttributes(fd, access != dosAccessRead)) {
        close(fd);
        return e;
    }
    return takeHandle(fd, path, handle);
}

// Makes the file, or (unless onlyNew) empties the one there. A new file
// gets 0666 (0444 when read-only) less the umask; an existing one must be
// writable by DOS rules.
uint16_t makeOrEmpty(const std::string& host, bool readOnly, bool onlyNew, int* fdOut) {
    // The file may vanish between the two opens; then try again.
    for (int attempt = 0; attempt < 3; attempt++) {
        int fd = openHost(host, O_RDWR | O_CREAT | O_EXCL, readOnly ? 0444 : 0666);
        if (fd >= 0) {
            *fdOut = fd;
            return dosOk;
        }
        if (errno != EEXIST || onlyNew) return openErrorOf(errno, host);
        fd = openHost(host, O_RDWR);
        if (fd < 0 && errno == ENOENT) continue;
        if (fd < 0) return openErrorOf(errno, host);
        uint16_t e = refusedByAttributes(fd, true);
        struct stat st;
        if (!e && (ftruncate(fd, 0) != 0 || fstat(fd, &st) != 0)) e = dosErrorOf(errno);
        if (!e && readOnly) fchmod(fd, st.st_mode & 07555);
        if (e) {
            close(fd);
            return e;
        }
        *fdOut = fd;
        return dosOk;
    }
    return dosErrFileNotFound;
}

uint16_t createFile(const char* path, uint16_t attributes, bool onlyNew, uint16_t* handle) {
    if (attributes & (dosAttrVolume | dosAttrDirectory)) return dosErrAccessDenied;
    if (freeSlot() < 0) return dosErrTooManyOpenFiles;
    std::string host;
    if (uint16_t e = dosHostPath(path, &host)) return e;
    int fd = -1;
    if (uint16_t e = makeOrEmpty(host, attributes & dosAttrReadOnly, onlyNew, &fd)) return e;
    return takeHandle(fd, path, handle);
}

// The standard devices: nothing comes in here, and what goes to standard
// output or standard error is shown through DOS character output.
uint16_t writeDevice(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t* done) {
    if ((handle == 1 || handle == 2) && machine())
        for (uint16_t i = 0; i < count; i++) dosPutChar(bytes[i]);
    *done = count;
    return dosOk;
}

// One host read, taken again when a signal interrupts it.
ssize_t readSome(int fd, uint8_t* bytes, size_t count) {
    for (;;) {
        ssize_t n = read(fd, bytes, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

uint16_t readFile(uint16_t handle, uint8_t* bytes, uint16_t count, uint16_t* done) {
    *done = 0;
    if (handle < dosFirstFileHandle) return dosOk;
    int slot = openSlot(handle);
    if (slot < 0) return dosErrInvalidHandle;
    int fd = handles.fd[slot];
    ReadAhead& ahead = handles.ahead[slot];
    while (*done < count) {
        int wanted = count - *done;
        if (ahead.at < ahead.end) {
            int n = wanted < ahead.end - ahead.at ? wanted : ahead.end - ahead.at;
            std::memcpy(bytes + *done, ahead.bytes + ahead.at, n);
            ahead.at += n;
            *done = static_cast<uint16_t>(*done + n);
            continue;
        }
        ssize_t n;
        if (!ahead.regularFile || wanted >= readAheadBytes) {
            n = readSome(fd, bytes + *done, wanted);
            if (n > 0) *done = static_cast<uint16_t>(*done + n);
        } else {
            n = readSome(fd, ahead.bytes, readAheadBytes);
            ahead.at = 0;
            ahead.end = n > 0 ? static_cast<int>(n) : 0;
        }
        if (n < 0) return dosErrorOf(errno);
        if (n == 0) break;
    }
    return dosOk;
}

uint16_t writeFile(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t* done) {
    *done = 0;
    if (handle < dosFirstFileHandle) return writeDevice(handle, bytes, count, done);
    settleAllReadAhead();  // another handle on the same file must see what is written
    int fd = hostFd(handle);
    if (fd < 0) return dosErrInvalidHandle;
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) return dosErrAccessDenied;  // opened for reading
    // As on DOS, writing no bytes cuts the file at the file pointer.
    if (count == 0) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        return at < 0 || ftruncate(fd, at) != 0 ? dosErrorOf(errno) : dosOk;
    }
    while (*done < count) {
        ssize_t n = write(fd, bytes + *done, count - *done);
        if (n < 0 && errno == EINTR) continue;
        // A full disk shows as a short count, as DOS reports it, once
        // something was written.
        if (n < 0) return *done > 0 ? dosOk : dosErrorOf(errno);
        *done = static_cast<uint16_t>(*done + n);
    }
    return dosOk;
}

uint16_t seekFile(uint16_t handle, uint8_t method, int32_t offset, uint32_t* position) {
    *position = 0;
    if (handle < dosFirstFileHandle) return dosOk;
    if (method > 2) return dosErrInvalidFunction;
    int fd = hostFd(handle);
    if (fd < 0) return dosErrInvalidHandle;
    // From the start, the offset is DOS's unsigned CX:DX.
    off_t distance = method == 0 ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    off_t at = lseek(fd, distance, method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END);
    if (at < 0) return dosErrorOf(errno);
    *position = at > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
    return dosOk;
}

uint16_t closeFile(uint16_t handle) {
    if (handle < dosFirstFileHandle) return dosOk;
    int fd = hostFd(handle);
    if (fd < 0) return dosErrInvalidHandle;
    handles.used[handle - dosFirstFileHandle] = false;
    // The descriptor is gone even when close reports an error.
    return close(fd) == 0 || errno == EINTR ? dosOk : dosErrorOf(errno);
}

// How long an append waits for another holder of the lock, on the
// machine's clock. Appends hold it for a few microseconds; a lock held
// longer belongs to some other program, and the line is then written
// without it rather than the call hanging with nobody watching the carrier
// or the clock.
constexpr int64_t lockWaitMs = 5000;
// Another node's append is nearly done: it is tried again soon, and as
// often as that all through the wait, so that a node is not starved by
// others taking turns between its tries.
constexpr int64_t lockRetryMs = 1;

uint16_t lockFile(uint16_t handle) {
    int fd = hostFd(handle);
    if (fd < 0) return dosErrInvalidHandle;
    // An open-file-description lock: it belongs to this open, not to the
    // process, and goes with its close. Write-locking needs write access.
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int64_t giveUpAt = machine() ? machine()->nowMs() + lockWaitMs : 0;
    while (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        if (errno == EINTR) continue;
        if (errno == EBADF) return dosErrAccessDenied;
        if (errno == ENOLCK) return dosErrLockViolation;
        if (errno != EAGAIN && errno != EACCES) return dosErrorOf(errno);
        int64_t now = machine() ? machine()->nowMs() : giveUpAt;
        if (now >= giveUpAt) return dosErrLockViolation;
        // The machine's wait: the simulated clock jumps, the host sleeps,
        // and the serial card's interrupts are served meanwhile.
        platformWaitUntil(now + lockRetryMs);
    }
    return dosOk;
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

// Reported as 5Ch, DOS's record-lock call.
uint16_t dosLockWholeFile(uint16_t handle) {
    uint16_t fault = injected(0x5C, handleName(handle));
    return report(0x5C, 0, nullptr, fault ? fault : lockFile(handle));
}
