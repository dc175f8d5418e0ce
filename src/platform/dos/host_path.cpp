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
#include <cstring>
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

// A directory's names as one read of it found them, kept so that every
// lookup of a name not there letter for letter (a start tries a dozen,
// most of them absent) costs no more than a stat of the directory, however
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
    struct Entry {
        uint32_t key;     // a hash of the name in capitals
        uint32_t offset;  // where the name starts in names
        unsigned char type;
    };
    std::vector<Entry> entries;
    std::string names;            // each name ending in a NUL
    std::vector<uint32_t> slots;  // open addressing by key: entry index + 1, 0 free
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

uint32_t keyOf(const char* name) {
    uint32_t h = 2166136261u;
    for (; *name; name++) h = (h ^ static_cast<unsigned char>(capital(*name))) * 16777619u;
    return h;
}

void index(Listing* l) {
    size_t size = 16;
    while (size < 2 * l->entries.size()) size *= 2;
    l->slots.assign(size, 0);
    for (size_t i = 0; i < l->entries.size(); i++) {
        size_t at = l->entries[i].key & (size - 1);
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

bool readListing(const std::string& dir, const struct stat& st, Listing* l) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    l->dir = dir;
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->changed = st.st_ctim;
    l->modified = st.st_mtim;
    l->names.clear();
    l->entries.clear();
    // A directory's size is about what its names take: room for them at once,
    // and for their entries (an entry on disk takes 16 bytes or more).
    size_t size = std::min<size_t>(static_cast<size_t>(st.st_size), size_t{1} << 22);
    l->names.reserve(size);
    l->entries.reserve(size / 16);
    errno = 0;
    while (dirent* e = readdir(d)) {
        l->entries.push_back({keyOf(e->d_name), static_cast<uint32_t>(l->names.size()), e->d_type});
        l->names.append(e->d_name, std::strlen(e->d_name) + 1);
    }
    bool whole = errno == 0;
    closedir(d);
    index(l);
    return whole;
}

// The listing of dir, as st shows it now: a kept one that is still true,
// or a fresh read (kept when that is safe: *kept says which). Null when
// the directory cannot be read.
const Listing* listingOf(const std::string& dir, const struct stat& given, bool* kept) {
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
KeptAnswer answerOf(const Listing& l, const std::string& name) {
    uint32_t key = keyOf(name.c_str());
    const Listing::Entry* best = nullptr;
    size_t mask = l.slots.size() - 1;
    for (size_t at = key & mask; l.slots[at]; at = (at + 1) & mask) {
        const Listing::Entry& e = l.entries[l.slots[at] - 1];
        const char* entry = l.names.c_str() + e.offset;
        if (e.key != key || !sameIgnoringCase(entry, name.c_str())) continue;
        if (!best || std::strcmp(entry, l.names.c_str() + best->offset) < 0) best = &e;
    }
    if (!best) return {};
    return {true, l.names.c_str() + best->offset, best->type};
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
        const Listing* l = listingOf(dir, st, &kept);
        if (!l) return false;
        answer = answerOf(*l, name);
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
