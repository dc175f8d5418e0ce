// The DOS handle table over host descriptors. DOS handles are numbers of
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
#include "platform/dos/file_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos_paths.h"
#include "platform/dos/host_path.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {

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
    bool appendable[handleSlots];   // a regular file, reached through no stranger's link
    ReadAhead ahead[handleSlots];
};
HandleTable handles;

int freeSlot() {
    for (int i = 0; i < handleSlots; i++)
        if (!handles.used[i]) return i;
    return -1;
}

uint16_t takeHandle(int fd, const char* name, uint16_t* handle, bool strangersLink = false) {
    int slot = freeSlot();
    handles.used[slot] = true;
    handles.fd[slot] = fd;
    handles.name[slot] = name;
    struct stat st;
    ReadAhead& ahead = handles.ahead[slot];
    ahead.regularFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    handles.appendable[slot] = ahead.regularFile && !strangersLink;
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

}  // namespace

// The DOS name an open handle was opened by; null for the standard devices
// and for handles not open.
const char* handleName(uint16_t handle) {
    int slot = openSlot(handle);
    return slot < 0 ? nullptr : handles.name[slot].c_str();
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

namespace {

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

// A symbolic link as the last component is followed for appending only
// as the kernel's protected-symlinks rule follows one in a shared
// directory: when the link and its target both belong to the user the
// program runs as. The link is held while it is judged and its text is
// read from the link so held, and that text is what is opened: a link
// swapped in meanwhile is never the one followed.
//
// Opens the link at host by the text it holds, relative to its own
// directory. *trusted tells whether link and target are the user's; any
// other link is followed by its name (for reading), and the handle is
// marked so that nothing is appended through it.
int openThroughLink(const std::string& host, int flags, bool* trusted) {
    *trusted = false;
    int dir = openHost(parentOf(host), O_PATH | O_DIRECTORY);
    std::string name = host.substr(host.rfind('/') + 1);
    int link = dir < 0 ? -1 : openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    char text[4096];
    ssize_t length = -1;
    uid_t me = geteuid();
    if (link >= 0 && fstat(link, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == me)
        length = readlinkat(link, "", text, sizeof text - 1);
    if (link >= 0) close(link);
    int fd = -1;
    if (length > 0) {
        text[length] = 0;
        do fd = openat(dir, text, flags | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        *trusted = fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == me;
    } else {
        // Not trusted, or gone meanwhile: opened by its name (for
        // reading), and nothing is appended through it.
        fd = openHost(host, flags);
    }
    int error = errno;
    if (dir >= 0) close(dir);
    errno = error;
    return fd;
}

}  // namespace

void (*fileOpenAfterLook)(const char* hostPath) = nullptr;

uint16_t openFile(const char* path, uint8_t mode, uint16_t* handle) {
    int access = mode & 0x07;
    int sharing = (mode >> 4) & 0x07;
    if (access > dosAccessReadWrite || sharing > (dosShareDenyNone >> 4)) return dosErrInvalidAccess;
    if (freeSlot() < 0) return dosErrTooManyOpenFiles;
    std::string host;
    bool exists;
    if (uint16_t e = resolveHostPath(path, &host, &exists)) return e;
    if (!exists) return dosErrFileNotFound;  // its directory was just walked
    struct stat named;
    bool link = lstat(host.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
    if (fileOpenAfterLook) fileOpenAfterLook(host.c_str());
    // A name that was no link is opened as no link: one put there since is
    // refused rather than followed.
    int flags = access == dosAccessRead ? O_RDONLY : access == dosAccessWrite ? O_WRONLY : O_RDWR;
    bool trusted = !link;
    int fd = link ? openThroughLink(host, flags, &trusted) : openHost(host, flags | O_NOFOLLOW);
    // A file with write bits that this user may not write (a root-owned
    // 0644 menu for a door run as the BBS's user) is no read-only file to
    // DOS. A read/write open gets it for reading, and a write on it is then
    // refused with access denied, as DOS refuses one on a handle opened for
    // reading. A file on a read-only file system (a ro mount, systemd's
    // ReadOnlyPaths=) is opened for reading the same way.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) && access == dosAccessReadWrite) {
        int denied = errno;
        flags = (flags & ~O_ACCMODE) | O_RDONLY;
        fd = link ? openThroughLink(host, flags, &trusted) : openHost(host, flags | O_NOFOLLOW);
        if (fd < 0) errno = denied;
    }
    if (fd < 0 && errno == ELOOP) return dosErrAccessDenied;
    if (fd < 0) return openErrorOf(errno, host);
    if (uint16_t e = refusedByAttributes(fd, access != dosAccessRead)) {
        close(fd);
        return e;
    }
    return takeHandle(fd, path, handle, !trusted);
}

namespace {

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

}  // namespace

uint16_t createFile(const char* path, uint16_t attributes, bool onlyNew, uint16_t* handle) {
    if (attributes & (dosAttrVolume | dosAttrDirectory)) return dosErrAccessDenied;
    if (freeSlot() < 0) return dosErrTooManyOpenFiles;
    std::string host;
    if (uint16_t e = dosHostPath(path, &host)) return e;
    int fd = -1;
    if (uint16_t e = makeOrEmpty(host, attributes & dosAttrReadOnly, onlyNew, &fd)) return e;
    return takeHandle(fd, path, handle);
}

namespace {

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

}  // namespace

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

uint16_t checkAppendable(uint16_t handle) {
    int slot = openSlot(handle);
    if (slot < 0) return dosErrInvalidHandle;
    return handles.appendable[slot] ? dosOk : dosErrAccessDenied;
}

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
        // A file system that keeps no locks (NFS without its lock manager,
        // some FUSE mounts) refuses them at once.
        if (errno == ENOLCK || errno == EOPNOTSUPP) return dosErrSharingBufferExceeded;
        if (errno != EAGAIN && errno != EACCES) return dosErrorOf(errno);
        int64_t now = machine() ? machine()->nowMs() : giveUpAt;
        if (now >= giveUpAt) return dosErrLockViolation;
        // The machine's wait: the simulated clock jumps, the host sleeps,
        // and the serial card's interrupts are served meanwhile.
        platformWaitUntil(now + lockRetryMs);
    }
    return dosOk;
}
