// The drive map: which host directory each DOS drive letter stands for
// (RORIDAVO_DRIVES="C=/srv/bbs;D=/mnt/files", read at first use; without
// it C: is the host's root), and where the working directory falls on it.
#include "platform/dos/drive_map.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_paths.h"
#include "platform/settings/values.h"

namespace {

struct DriveMap {
    bool loaded;
    std::string roots[26];  // host directory of A: .. Z:, empty when unmapped
};
DriveMap drives;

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
    if (const char* env = settingValue(Setting::drives)) {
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
    if (!any) drives.roots['C' - 'A'].assign(1, '/');
}

// Whether path lies in the directory root (component by component).
bool underRoot(const std::string& path, const std::string& root) {
    if (root == "/") return path[0] == '/';
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const std::string& driveRoot(int drive) {
    if (!drives.loaded) loadDriveMap();
    return drives.roots[drive];
}

bool driveMapped(int drive) { return drive >= 0 && drive < 26 && !driveRoot(drive).empty(); }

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

namespace {
// A host directory below the root of the drive that holds it,
// '\'-separated, without a leading backslash.
std::string pathBelowRoot(const std::string& directory, int drive) {
    const std::string& root = driveRoot(drive);
    std::string rest = directory.substr(root == "/" ? 1 : root.size());
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    for (char& c : rest)
        if (c == '/') c = '\\';
    return rest;
}
}  // namespace

// The working directory below its drive's root, '\'-separated, without a
// leading backslash; false when it falls under no mapped drive.
bool workingDirectoryOnDrive(int* drive, std::string* rest) {
    std::string cwd = workingDirectory();
    *drive = driveOf(cwd);
    if (*drive < 0) return false;
    *rest = pathBelowRoot(cwd, *drive);
    return true;
}

void dosResetDriveMap() { drives.loaded = false; }

std::string dosPathOfHostFile(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    char real[PATH_MAX];
    if (name.empty() || !realpath(directory.c_str(), real)) return "";
    std::string dir = real;
    int drive = driveOf(dir);
    for (int d = 25; drive < 0 && d >= 3; d--) {
        if (driveMapped(d)) continue;
        drives.roots[d] = dir;
        drive = d;
    }
    if (drive < 0) return "";
    std::string rest = pathBelowRoot(dir, drive);
    std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\" + rest;
    if (!rest.empty()) dos += '\\';
    return dos + name;
}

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
