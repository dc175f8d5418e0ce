// Answers of case-blind name lookups kept across runs, for directories too
// big to read at every start. A name not there letter for letter can be
// proved absent in every letter case only by reading the whole directory,
// and a start asks for a dozen such names: in a node of 10,000 files that
// one read costs more than all the rest of the start. So the answers (the
// name asked, in capitals: the entry found, or none) are kept in the
// sysop's cache directory with the directory's identity and times as they
// were when its listing was read, and a later run uses them while the
// directory still shows those times.
//
// Why they stay true: an answer comes only from a listing that host_path
// keeps because any create, remove or rename after its read is sure to
// change the directory's times. Such a change leaves other times on the
// directory, and then every answer kept for it is dropped and the
// directory read afresh. Device and inode numbers hold only until the
// machine starts again, so the kernel's boot id is kept with them. Only
// local file systems whose directory times this kernel sets itself are
// trusted: a network client may show a directory's cached times while
// another machine has changed it.
//
// One file a directory, named by its device and inode: runs in different
// nodes never write the same file, and a run reads only the files of its
// own big directories. Written whole under a temporary name and renamed
// (a reader finds the old file whole, none, or the new one whole), at the
// end of a run that found new answers; at most keptFiles of them,
// the least recently written removed first. A cache directory or file
// that is not the effective user's own, is writable by others, is a
// symbolic link or does not read back whole is passed over: the lookup
// then reads the directory, as it does without the cache.
#include "platform/dos/kept_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dos/drive_map.h"

namespace {

constexpr int trackedDirectories = 8;  // big directories one run keeps answers for
constexpr size_t maxAnswers = 128;     // a directory's answers (a start asks about a dozen)
constexpr size_t keptFiles = 64;       // files in the cache directory
constexpr size_t maxFileSize = 1 << 17;
constexpr char magic[8] = {'R', 'D', 'V', 'N', 'A', 'M', 'E', '1'};
constexpr size_t bootIdSize = 36;

// A directory as its listing was read: the fields a change moves.
struct Identity {
    uint64_t device, inode;
    int64_t changedS, changedNs, modifiedS, modifiedNs;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec,                st.st_mtim.tv_sec,                 st.st_mtim.tv_nsec};
}

struct Answer {
    std::string asked;
    KeptAnswer answer;
};

struct KeptDirectory {
    std::string dir;
    Identity identity{};
    bool usable = false;     // big, on a trusted file system, with a cache directory
    bool fileThere = false;  // the cache held a file for it when this run began
    bool added = false;      // answers the cache does not hold yet
    std::vector<Answer> answers;
};

struct Kept {
    bool on = false;
    int64_t smallest = keptNamesBigDirectory;
    bool looked = false;  // for the cache directory and the boot id
    int cacheFd = -1;
    char bootId[bootIdSize] = {};
    KeptDirectory dirs[trackedDirectories];
    int next = 0;
};
Kept kept;

// This user's own, and writable by no one else.
bool ownAndPrivate(const struct stat& st) { return st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)); }

// Makes a missing directory (mode 0700), but only inside one of this
// user's own: a run as root with another user's HOME leaves nothing there
// that user could not remove.
void makeMissing(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) return;
    size_t slash = path.rfind('/');
    std::string up = slash == 0 ? "/" : path.substr(0, slash);
    if (stat(up.c_str(), &st) == 0 && st.st_uid == geteuid()) mkdir(path.c_str(), 0700);
}

// $CACHE_DIRECTORY (systemd's CacheDirectory=; the first of several), else
// $XDG_CACHE_HOME/roridavo, else $HOME/.cache/roridavo. A path that is not
// absolute is passed over. *parent is what to make first when missing.
std::string cachePath(std::string* parent) {
    std::string path;
    if (const char* systemd = std::getenv("CACHE_DIRECTORY"); systemd && systemd[0] == '/') {
        path.assign(systemd, std::strcspn(systemd, ":"));
    } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        *parent = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        *parent = std::string(home) + "/.cache";
    }
    while (parent->size() > 1 && parent->back() == '/') parent->pop_back();
    if (!parent->empty()) path = *parent + "/roridavo";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int openCacheDirectory() {
    std::string parent, path = cachePath(&parent);
    if (path.empty()) return -1;
    if (!parent.empty()) makeMissing(parent);
    makeMissing(path);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !ownAndPrivate(st))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

bool readBootId(char* id) {
    int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read36 = read(fd, id, bootIdSize) == static_cast<ssize_t>(bootIdSize);
    close(fd);
    return read36;
}

std::string fileName(const Identity& id) {
    char name[64];
    std::snprintf(name, sizeof name, "dir-%llx-%llx", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    return name;
}

uint32_t checksum(const char* bytes, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return h;
}

// The file: magic, boot id, identity, the count, each answer (found, type,
// the two names' lengths, the names), and a checksum of all before it.
std::string encode(const KeptDirectory& k) {
    std::string out(magic, sizeof magic);
    out.append(kept.bootId, bootIdSize);
    out.append(reinterpret_cast<const char*>(&k.identity), sizeof k.identity);
    uint32_t count = static_cast<uint32_t>(k.answers.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const Answer& a : k.answers) {
        const KeptAnswer& found = a.answer;
        out += static_cast<char>(found.found);
        out += static_cast<char>(found.type);
        out += static_cast<char>(a.asked.size());
        out += static_cast<char>(found.name.size());
        out += a.asked;
        out += found.name;
    }
    uint32_t sum = checksum(out.data(), out.size());
    out.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return out;
}

struct Reader {
    const char* p;
    size_t left;
    bool take(void* to, size_t n) {
        if (n > left) return false;
        std::memcpy(to, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool take(std::string* to, size_t n) {
        to->resize(n);
        return take(to->data(), n);
    }
};

bool plainName(const std::string& name) { return !name.empty() && name.find_first_of(std::string("/\0", 2)) == name.npos; }

// Whether an answer read back could be one this program gave: the names
// plain, and the entry found the name asked in another letter case.
bool soundAnswer(const Answer& a) {
    if (!plainName(a.asked) || a.asked.size() > 255) return false;
    if (!a.answer.found) return a.answer.name.empty();
    if (!plainName(a.answer.name) || a.answer.name.size() != a.asked.size()) return false;
    for (size_t i = 0; i < a.asked.size(); i++)
        if (upperAscii(a.answer.name[i]) != a.asked[i]) return false;
    return true;
}

// The answers of a file, when it is whole and was written in this boot for
// the directory as it is now.
bool decode(const std::string& bytes, const Identity& now, std::vector<Answer>* answers) {
    if (bytes.size() < sizeof(uint32_t)) return false;
    size_t body = bytes.size() - sizeof(uint32_t);
    uint32_t sum;
    std::memcpy(&sum, bytes.data() + body, sizeof sum);
    if (sum != checksum(bytes.data(), body)) return false;
    Reader r{bytes.data(), body};
    char head[sizeof magic], boot[bootIdSize];
    Identity was;
    uint32_t count;
    if (!r.take(head, sizeof head) || std::memcmp(head, magic, sizeof magic) != 0 || !r.take(boot, sizeof boot) ||
        std::memcmp(boot, kept.bootId, bootIdSize) != 0 || !r.take(&was, sizeof was) || !(was == now) ||
        !r.take(&count, sizeof count) || count > maxAnswers)
        return false;
    answers->resize(count);
    for (Answer& a : *answers) {
        unsigned char fields[4];
        if (!r.take(fields, sizeof fields) || !r.take(&a.asked, fields[2]) || !r.take(&a.answer.name, fields[3]))
            return false;
        a.answer.found = fields[0] == 1;
        a.answer.type = fields[1];
        if (fields[0] > 1 || !soundAnswer(a)) return false;
    }
    return r.left == 0;
}

void load(KeptDirectory* k) {
    int fd = openat(kept.cacheFd, fileName(k->identity).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    k->fileThere = fd >= 0 || errno != ENOENT;
    if (fd < 0) return;
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownAndPrivate(st) &&
        static_cast<size_t>(st.st_size) <= maxFileSize) {
        bytes.resize(static_cast<size_t>(st.st_size));
        if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    }
    close(fd);
    if (!decode(bytes, k->identity, &k->answers)) k->answers.clear();
}

// Removes the least recently written files beyond keptFiles.
void prune() {
    int fd = openat(kept.cacheFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return;
    }
    std::vector<std::pair<int64_t, std::string>> files;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (std::strncmp(e->d_name, "dir-", 4) == 0 && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            files.push_back({st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, e->d_name});
    }
    closedir(d);
    if (files.size() <= keptFiles) return;
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size() - keptFiles; i++) unlinkat(kept.cacheFd, files[i].second.c_str(), 0);
}

void write(KeptDirectory* k) {
    k->added = false;
    std::string bytes = encode(*k);
    std::string name = fileName(k->identity);
    std::string temporary = name + "." + std::to_string(getpid()) + ".tmp";
    int fd = openat(kept.cacheFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    whole = close(fd) == 0 && whole;
    // The old file goes first: a rename over a file makes ext4 write the new
    // one's data out at once, which costs a start about 0.4 ms. A run that
    // looks in between finds no file and reads the directory.
    if (whole && k->fileThere) unlinkat(kept.cacheFd, name.c_str(), 0);
    if (!whole || renameat(kept.cacheFd, temporary.c_str(), kept.cacheFd, name.c_str()) != 0) {
        unlinkat(kept.cacheFd, temporary.c_str(), 0);
        return;
    }
    if (!k->fileThere) prune();
    k->fileThere = true;
}

// The answers of dir as st shows it: those of this run, or the cache's
// when first asked. Null when its answers are not kept.
KeptDirectory* answersOf(const std::string& dir, const struct stat& st) {
    if (!kept.on || st.st_size < kept.smallest) return nullptr;
    Identity now = identityOf(st);
    KeptDirectory* k = nullptr;
    for (KeptDirectory& each : kept.dirs)
        if (each.dir == dir && each.identity.device == now.device && each.identity.inode == now.inode) k = &each;
    if (k && k->usable && !(k->identity == now)) {  // changed since: none of its answers holds
        k->identity = now;
        k->answers.clear();
        k->added = false;
    }
    if (k) return k->usable ? k : nullptr;
    if (!kept.looked) {
        kept.looked = true;
        if (readBootId(kept.bootId)) kept.cacheFd = openCacheDirectory();
    }
    k = &kept.dirs[kept.next];
    kept.next = (kept.next + 1) % trackedDirectories;
    if (k->added) write(k);
    *k = KeptDirectory{};
    k->dir = dir;
    k->identity = now;
    struct statfs fs;
    k->usable = kept.cacheFd >= 0 && statfs(dir.c_str(), &fs) == 0 &&
                keptNamesTrustsFileSystem(static_cast<uint32_t>(fs.f_type));
    if (k->usable) load(k);
    return k->usable ? k : nullptr;
}

}  // namespace

void keptNamesTurnOn(int64_t smallest) {
    keptNamesForget();
    kept.on = true;
    kept.smallest = smallest;
}

void keptNamesTurnOff() {
    keptNamesForget();
    kept.on = false;
}

bool keptNamesFind(const std::string& dir, const struct stat& st, const std::string& asked, KeptAnswer* answer) {
    KeptDirectory* k = answersOf(dir, st);
    if (!k) return false;
    for (const Answer& a : k->answers)
        if (a.asked == asked) {
            *answer = a.answer;
            return true;
        }
    return false;
}

void keptNamesAdd(const std::string& dir, const struct stat& st, const std::string& asked, const KeptAnswer& answer) {
    KeptDirectory* k = answersOf(dir, st);
    Answer a{asked, answer};
    if (!k || k->answers.size() >= maxAnswers || !soundAnswer(a)) return;
    for (const Answer& each : k->answers)
        if (each.asked == asked) return;
    k->answers.push_back(std::move(a));
    k->added = true;
}

void keptNamesSave() {
    for (KeptDirectory& k : kept.dirs)
        if (k.usable && k.added) write(&k);
}

void keptNamesForget() {
    if (kept.cacheFd >= 0) close(kept.cacheFd);
    bool on = kept.on;
    int64_t smallest = kept.smallest;
    kept = Kept{};
    kept.on = on;
    kept.smallest = smallest;
}

bool keptNamesTrustsFileSystem(uint32_t type) {
    switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too: the same number
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}
