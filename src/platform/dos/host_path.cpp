// Host-path resolution: the host path a DOS path names. Both '\\' and '/'
// separate components, and each component is matched without regard to
// letter case, an exact match first.
#include "platform/dos/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/kept_names.h"
#include "platform/pc.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (upperAscii(*a) != upperAscii(*b)) return false;
    return *a == *b;
}

}  // namespace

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

namespace {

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

// A directory's names as one read of it found them, kept so that a lookup
// of a name not there letter for letter (a start tries a dozen, most of
// them absent) costs a scan of four bytes a name at first, and once the
// listing has served a few, no more than a stat of the directory however
// many files it holds.
//
// A kept listing is used only while the directory's change time is what
// it was when it was read: creating, removing or renaming a name there,
// by this program or any other, sets that time to the clock of the moment.
// A change must never fall in the same tick of the file system's clock as
// the last one before the read, or it would leave the time as it was. So a
// listing is kept only when the directory last changed in an earlier tick
// than the read began in. On a file system whose times have whole seconds
// (no fraction), it must have changed two seconds before. The
// answers a kept listing gives in a big directory are kept across runs too
// (kept_names.cpp), on the same proof.
//
// A directory that has just changed (a host writes the drop file anew
// right before each call) gives no such proof yet. On a file system whose
// changes this kernel makes itself, the listing is then read under a
// watch set before the read: the directory held open with a change
// notice (F_NOTIFY). Every name made, removed or renamed there after it is
// reported, so the listing holds for this run while no report has come.
// Its answers are kept across runs only once the times prove it too.
//
// The notice rather than inotify: an inotify descriptor's close waits for
// the kernel to retire its watches, up to milliseconds at every exit,
// while a notice ends with its directory's descriptor at no cost. A
// notice is a SIGIO at the moment of the change, taken by a handler that
// counts it before the changing call returns.
struct Listing {
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{}, modified{};
    int watch = -1;  // the directory held under its notice while the times alone do not prove the listing
    int noticesBefore = 0;  // the notices counted when the watch was set
    // The directory's records as the kernel wrote them (struct dirent64,
    // back to back), in memory left unset until then (a vector would first
    // write every page of it); for each, a hash of its name in capitals and
    // where the record starts.
    std::unique_ptr<char[]> records;
    size_t room = 0;  // the bytes records holds, 8 of them spare at the end
    std::vector<uint32_t> keys, starts;
    // Open addressing by key, built once the listing has served a few
    // lookups (record index + 1, 0 free); till then the keys are scanned.
    std::vector<uint32_t> slots;
    int lookups = 0;
};

constexpr int keptListings = 4;
Listing listings[keptListings];
int nextListing = 0;

// The change notices counted so far. Any notice counts against every
// watched listing: changes in watched directories are rare, and a listing
// given up for another directory's change is only read again.
volatile sig_atomic_t notices = 0;
int noticesHeard = 0;  // 1 once the handler is in place, -1 when it cannot be

void onNotice(int) { notices = notices + 1; }

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Eight bytes at once with their small ASCII letters made capitals: a
// byte's top bit is borrowed to tell whether it lies in 'a'..'z' (no sum
// carries into the next byte), and those bytes lose their 0x20.
uint64_t capitals8(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    uint64_t low7 = w & ~tops;
    uint64_t fromA = low7 + (0x80 - 'a') * ones, pastZ = low7 + (0x80 - 'z' - 1) * ones;
    return w ^ (((fromA & ~pastZ & ~w) & tops) >> 2);
}

// A hash of a name of length bytes in capitals, eight bytes at a time;
// the bytes past its end that the last word takes in count as none. The
// memory there must be readable: 7 bytes or more after the name.
uint32_t keyOf(const char* name, size_t length) {
    uint64_t h = length * 0x9E3779B97F4A7C15u;
    for (size_t at = 0;; at += 8) {
        uint64_t w;
        std::memcpy(&w, name + at, 8);
        if (length - at < 8) w &= (uint64_t{1} << (8 * (length - at))) - 1;
        h = (h ^ capitals8(w)) * 0x9E3779B97F4A7C15u;
        h ^= h >> 29;
        if (length - at <= 8) return static_cast<uint32_t>(h ^ (h >> 32));
    }
}

// The key of a name given in a string, which has no bytes to spare after
// it: copied into a padded buffer first.
uint32_t keyOf(const std::string& name) {
    std::string padded = name;
    padded.append(8, '\0');
    return keyOf(padded.data(), name.size());
}

// The lookups a listing serves by a scan of its keys, four bytes a name,
// before a table is built for it: the dozen lookups of a start cost less
// so (10,000 names take a few microseconds), and a long call's many
// lookups in a big directory then cost no more than a stat.
constexpr int scannedLookups = 32;

void index(Listing* l) {
    size_t size = 16;
    while (size < 2 * l->keys.size()) size *= 2;
    l->slots.assign(size, 0);
    for (size_t i = 0; i < l->keys.size(); i++) {
        size_t at = l->keys[i] & (size - 1);
        while (l->slots[at]) at = (at + 1) & (size - 1);
        l->slots[at] = static_cast<uint32_t>(i + 1);
    }
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether a change after the read is sure to show in the directory's times.
bool safeToKeep(const struct stat& st, const timespec& readBegan) {
    timespec last = earlier(st.st_ctim, st.st_mtim) ? st.st_mtim : st.st_ctim;
    if (last.tv_nsec == 0) return last.tv_sec + 2 <= readBegan.tv_sec;
    return earlier(last, readBegan);
}

bool stillValid(const Listing& l, const std::string& dir, const struct stat& st) {
    bool sameTimes = sameTime(l.changed, st.st_ctim) && sameTime(l.modified, st.st_mtim);
    return l.dir == dir && l.device == st.st_dev && l.inode == st.st_ino && (sameTimes || dosListingsIgnoreTimes);
}

void unwatch(Listing* l) {
    if (l->watch >= 0) close(l->watch);
    l->watch = -1;
}

// Whether the handler that counts notices is in place, putting it there
// at the first watch. Restarting calls keeps the program's reads and
// writes whole when a notice comes in the middle of one. A parent may
// have handed SIGIO down blocked, which would hold every notice back.
bool hearNotices() {
    if (noticesHeard == 0) {
        struct sigaction heard {};
        heard.sa_handler = onNotice;
        heard.sa_flags = SA_RESTART;
        sigemptyset(&heard.sa_mask);
        noticesHeard = sigaction(SIGIO, &heard, nullptr) == 0 ? 1 : -1;
    }
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    return noticesHeard == 1 && sigprocmask(SIG_UNBLOCK, &io, nullptr) == 0;
}

// Sets l's watch on dir for every change of its names, before the listing
// is read. None when the file system's changes may come from elsewhere (a
// network one: no notice would come) or no notice can be had.
void watchDirectory(const std::string& dir, Listing* l) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0 || !keptNamesTrustsFileSystem(static_cast<uint32_t>(fs.f_type))) return;
    if (!hearNotices()) return;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    l->noticesBefore = notices;
    if (fcntl(fd, F_NOTIFY, DN_CREATE | DN_DELETE | DN_RENAME | DN_MULTISHOT) != 0) {
        close(fd);
        return;
    }
    l->watch = fd;
}

// Whether a kept listing still holds, and whether its answers may now be
// kept across runs. A watched one holds while no report has come, and
// needs its watch no more once the times prove it as well.
bool listingHolds(Listing* l, const struct stat& st, bool* provedByTimes) {
    *provedByTimes = true;
    if (l->watch < 0) return true;
    if (notices != l->noticesBefore) {
        unwatch(l);
        l->dir.clear();
        return false;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    *provedByTimes = safeToKeep(st, now);
    if (*provedByTimes) unwatch(l);
    return true;
}

// Where a record's length, kind and name lie in a struct dirent64.
constexpr size_t recordLength = offsetof(struct dirent64, d_reclen), recordType = offsetof(struct dirent64, d_type),
                 recordName = offsetof(struct dirent64, d_name);

// Reads the directory's records into l->records with getdents64: the
// kernel writes them where they stay, with no copy of each name. The room
// starts at about what the records of the directory's size take, and
// doubles when they need more.
bool readRecords(int fd, size_t sizeHint, Listing* l, size_t* used) {
    size_t want = std::max<size_t>(sizeHint + sizeHint / 2, 32768);
    if (l->room < want) {
        l->records.reset(new char[want]);
        l->room = want;
    }
    *used = 0;
    for (;;) {
        if (l->room - *used < 8 + 32768) {
            std::unique_ptr<char[]> more(new char[2 * l->room]);
            std::memcpy(more.get(), l->records.get(), *used);
            l->records = std::move(more);
            l->room *= 2;
        }
        ssize_t n = getdents64(fd, l->records.get() + *used, l->room - *used - 8);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return *used <= UINT32_MAX;
        *used += static_cast<size_t>(n);
    }
}

bool readListing(const std::string& dir, const struct stat& st, Listing* l) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    l->dir = dir;
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->changed = st.st_ctim;
    l->modified = st.st_mtim;
    l->keys.clear();
    l->starts.clear();
    l->slots.clear();
    l->lookups = 0;
    size_t used = 0;
    bool whole = readRecords(fd, std::min<size_t>(static_cast<size_t>(st.st_size), size_t{1} << 22), l, &used);
    close(fd);
    if (!whole) return false;
    // A record takes 24 bytes or more.
    l->keys.reserve(used / 24);
    l->starts.reserve(used / 24);
    const char* records = l->records.get();
    for (size_t at = 0; at < used;) {
        uint16_t length;
        std::memcpy(&length, records + at + recordLength, sizeof length);
        const char* name = records + at + recordName;
        l->keys.push_back(keyOf(name, std::strlen(name)));
        l->starts.push_back(static_cast<uint32_t>(at));
        at += length;
    }
    return true;
}

// The listing of dir, as st shows it now: a kept one that is still true,
// or a fresh read (kept when that is safe: *kept says which). Null when
// the directory cannot be read.
Listing* listingOf(const std::string& dir, const struct stat& given, bool* kept) {
    static Listing once;  // a read not safe to keep serves this lookup alone
    for (Listing& l : listings)
        if (stillValid(l, dir, given) && listingHolds(&l, given, kept)) return &l;
    timespec began;
    clock_gettime(CLOCK_REALTIME_COARSE, &began);
    *kept = safeToKeep(given, began);
    // The next slot is given up first, its watch with it (and the
    // descriptor, with the last watch), before a new watch is set.
    Listing* l = &listings[nextListing];
    unwatch(l);
    l->dir.clear();
    struct stat st = given;
    if (!*kept) watchDirectory(dir, l);
    // The times as they are under the watch: a change before it is in them
    // or in the read, any later one is reported.
    if (l->watch >= 0 && stat(dir.c_str(), &st) != 0) st = given;
    if (!*kept && l->watch < 0) l = &once;
    dosDirectoryReads++;
    if (!readListing(dir, st, l)) {
        unwatch(l);
        l->dir.clear();
        return nullptr;
    }
    if (l != &once) nextListing = (nextListing + 1) % keptListings;
    return l;
}

std::string capitals(const std::string& name) {
    std::string up = name;
    for (char& c : up) c = capital(c);
    return up;
}

// The entry of a listing that name stands for: the first (in byte order,
// so the choice is stable) that differs from it only in case.
KeptAnswer answerOf(Listing* l, const std::string& name) {
    uint32_t key = keyOf(name);
    const char* best = nullptr;
    unsigned char type = 0;
    auto consider = [&](size_t i) {
        const char* record = l->records.get() + l->starts[i];
        const char* entry = record + recordName;
        if (l->keys[i] != key || !sameIgnoringCase(entry, name.c_str())) return;
        if (!best || std::strcmp(entry, best) < 0) best = entry, type = static_cast<unsigned char>(record[recordType]);
    };
    if (l->slots.empty() && ++l->lookups > scannedLookups) index(l);
    if (l->slots.empty()) {
        for (size_t i = 0; i < l->keys.size(); i++)
            if (l->keys[i] == key) consider(i);
    } else {
        size_t mask = l->slots.size() - 1;
        for (size_t at = key & mask; l->slots[at]; at = (at + 1) & mask) consider(l->slots[at] - 1);
    }
    if (!best) return {};
    return {true, best, type};
}

// The entry of dir that name stands for: itself when it exists, else the
// one its listing gives, or the answer kept from an earlier run for a big
// directory as it still is.
bool matchEntry(const std::string& dir, const std::string& name, std::string* found, EntryKind* kind) {
    struct stat st;
    if (lstat(joinPath(dir, name).c_str(), &st) == 0) {
        *found = name;
        *kind = kindOf(st.st_mode);
        return true;
    }
    if (stat(dir.c_str(), &st) != 0) return false;
    std::string asked = capitals(name);
    KeptAnswer answer;
    if (!keptNamesFind(dir, st, asked, &answer)) {
        bool kept;
        Listing* l = listingOf(dir, st, &kept);
        if (!l) return false;
        answer = answerOf(l, name);
        if (kept) keptNamesAdd(dir, st, asked, answer);
    }
    if (!answer.found) return false;
    *found = answer.name;
    *kind = kindOf(answer.type);
    return true;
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

}  // namespace

uint64_t dosDirectoryReads;
bool dosListingsIgnoreTimes = false;

void forgetListings() {
    for (Listing& l : listings) {
        unwatch(&l);
        l = Listing{};
    }
    nextListing = 0;
    keptNamesForget();
}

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

uint16_t dosHostPath(const char* dosPath, std::string* hostPath) {
    bool exists;
    return resolveHostPath(dosPath, hostPath, &exists);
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
