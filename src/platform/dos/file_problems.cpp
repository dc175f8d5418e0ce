// A file the program cannot use, told in the host's terms: where its DOS
// path lands (also when a directory on the way is missing), which user the
// program runs as, the system's own error text, and what mends it. The
// program log and the check of a node both say it this way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/dos/dos_paths.h"
#include "platform/dos/host_path.h"
#include "platform/pc.h"

namespace {

// The user's name from /etc/passwd (read directly: the program is linked
// statically and does without the name service), else "uid N".
std::string userName(uid_t uid) {
    std::ifstream passwd("/etc/passwd");
    std::string line;
    while (std::getline(passwd, line)) {
        size_t first = line.find(':');
        // Once a colon is missing, npos is passed along instead of searched from: npos + 1 wraps
        // to 0 and would start again at the front of the line.
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        // A line with fewer than three colons has no complete uid field and is passed over. In
        // "bob:x:1000:1000:" the colons are at 3, 5 and 10, so the uid text is the four characters
        // from 6, "1000".
        if (third == std::string::npos) continue;
        if (line.substr(second + 1, third - second - 1) == std::to_string(uid)) return line.substr(0, first);
    }
    return "uid " + std::to_string(uid);
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the slash is at 0 and the cut would leave an empty string, so the root is named
    // outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash, rfind gives npos, npos + 1 wraps to 0, and the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What mends a file the call must write on a read-only file system.
const char readOnlyMend[] = "mount its file system read-write, or keep the file elsewhere";

}  // namespace

// Takes components off the end until resolveHostPath accepts what is left, then puts them back as
// they were written. If C:\A\B\F.TXT is refused but C:\A\B resolves, the result is the host path
// of C:\A\B followed by "/F.TXT". An empty result means that nothing resolved before the
// separators ran out.
std::string dosHostPathAsWritten(const char* dosPath) {
    std::string path = dosPath, rest;
    for (;;) {
        std::string host;
        bool exists;
        if (resolveHostPath(path.c_str(), &host, &exists) == dosOk) return host + rest;
        size_t cut = path.find_last_of("\\/");
        if (cut == std::string::npos) return "";
        std::string last = path.substr(cut + 1);
        // A trailing or doubled separator leaves an empty component, which would otherwise put a
        // second slash in the result.
        if (!last.empty()) rest = "/" + last + rest;
        // The separator goes too, so the path gets shorter on each round and the loop ends.
        path.erase(cut);
    }
}

std::string hostUserName() { return userName(geteuid()); }

// Compares the text exactly and looks at nothing on disk, so another spelling of the same device
// gives false.
bool namesStandardError(const char* path) {
    for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"})
        if (!std::strcmp(path, name)) return true;
    return false;
}

// Returns an empty string when no problem is found; callers test for that. The first check that
// matches decides the message, so the order matters.
std::string hostAppendProblem(const std::string& path) {
    std::string user = "user " + hostUserName();
    struct stat st, target;
    // What the DOS file services refuse to append to (dosCheckAppendTarget).
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0 &&
        (st.st_uid != geteuid() || target.st_uid != geteuid()))
        return path + " is a symbolic link that, with its target, is not " + user +
               "'s own, so it is not followed: remove it";
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return path + " is no regular file: remove it, or name a file";
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return path + " is a directory: remove it, or name a file";
        // The bits are looked at before access is asked, because root passes access even on a 0444
        // file, which the handle table refuses for writing.
        if (!(st.st_mode & 0222)) {
            std::string problem = path + " has no write bit, so it counts as read-only: ";
            // Only the owner or root may chmod a file, so anyone else is told to get access
            // instead.
            if (st.st_uid == geteuid() || geteuid() == 0) return problem + "chmod u+w " + path;
            return problem + "give " + user + " write access to it (chown or chmod)";
        }
        if (access(path.c_str(), W_OK) == 0) return "";
        // Kept at once, since building the message below can change errno.
        int error = errno;
        std::string problem = user + " may not write to " + path + ": " + std::strerror(error);
        if (error == EROFS) return problem + "; " + readOnlyMend;
        return problem + "; give " + user + " write access to it (chown or chmod)";
    }
    // Nothing is at the path, so what counts now is whether the file could be created in its
    // directory.
    std::string dir = directoryOf(path);
    if (stat(dir.c_str(), &st) != 0)
        return dir + " is not there (" + std::strerror(errno) + "): create it (mkdir -p " + dir +
               "), or mend the path that names it";
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory: mend the path that names it";
    // Creating an entry takes both write and search permission on the directory.
    if (access(dir.c_str(), W_OK | X_OK) == 0) return "";
    int error = errno;
    std::string problem = user + " may not create " + nameOf(path) + " in " + dir + ": " + std::strerror(error);
    if (error == EROFS) return problem + "; " + readOnlyMend;
    return problem + "; create the file for it (touch " + path + ", then chown), or give it write access to " + dir;
}

namespace {
// The permission bits as ls shows them: -rw-r--r--.
std::string modeText(mode_t mode) {
    std::string text = S_ISDIR(mode) ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves right through group and others: 0640 gives
    // "-rw-r-----".
    for (int bit = 0; bit < 9; bit++) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
    return text;
}
}  // namespace

// Follows links and, unlike the append check, does not ask who owns them. An empty result means
// the file can be read.
std::string hostReadProblem(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path + " is not there (" + std::strerror(errno) + ")";
    if (S_ISDIR(st.st_mode)) return path + " is a directory: name the file in it";
    if (!S_ISREG(st.st_mode)) return path + " is no regular file";
    if (access(path.c_str(), R_OK) == 0) return "";
    std::string user = "user " + hostUserName();
    return user + " may not read " + path + " (owner " + userName(st.st_uid) + ", mode " + modeText(st.st_mode) +
           "): " + std::strerror(errno) + "; give " + user + " read access to it (chown or chmod)";
}

void programLogFileProblem(const char* text, const char* dosPath, bool appending, bool warn) {
    std::string line = text;
    std::string host = dosHostPathAsWritten(dosPath);
    if (host.empty()) {
        line += "; its drive is not mapped (RORIDAVO_DRIVES)";
    } else if (appending && !hostAppendProblem(host).empty()) {
        line += "; " + hostAppendProblem(host);
    } else {
        // Also reached when an append finds no problem: the line then just says where the path
        // lands, and names the directory if that is missing.
        line += "; that is " + host;
        struct stat st;
        std::string dir = directoryOf(host);
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) line += ", and " + dir + " is not there";
    }
    if (warn) programWarn(line.c_str());
    else programLog(line.c_str());
}
