// Host-path resolution: the host path a DOS path names. Both '\\' and '/'
// separate components, and each component is matched without regard to
// letter case, an exact match first.
#include "platform/dos/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/dos/drive_map.h"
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
