// Test support for the DOS file services: a temporary tree with its own
// working directory and drive map, put back afterwards, and a forked child
// for the cases that change descriptors or limits.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos_paths.h"
#include "platform/dos/host_path.h"
#include "platform/dos/kept_names.h"
#include "platform/pc.h"

// Runs body in a forked child (for tests that change descriptors or
// limits) and passes when the child's checks all passed.
inline bool passesInChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary tree, its own working directory and drive map; everything is
// put back afterwards.
class DosFiles : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/rdvdos.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        root = realpath(pattern, real);
        oldCwd = std::filesystem::current_path();
        if (const char* d = std::getenv("RORIDAVO_DRIVES")) oldDrives = d, hadDrives = true;
    }

    void TearDown() override {
        keptNamesTurnOff();
        if (!cache.empty()) {
            std::filesystem::remove_all(cache);
            if (hadCache) setenv("CACHE_DIRECTORY", oldCache.c_str(), 1);
            else unsetenv("CACHE_DIRECTORY");
        }
        std::filesystem::current_path(oldCwd);
        if (hadDrives) setenv("RORIDAVO_DRIVES", oldDrives.c_str(), 1);
        else unsetenv("RORIDAVO_DRIVES");
        dosResetDriveMap();
        std::filesystem::remove_all(root);
    }

    std::string at(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }

    void put(const std::string& rel, const std::string& contents) {
        std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
        std::ofstream(at(rel), std::ios::binary) << contents;
    }

    std::string contents(const std::string& rel) const {
        std::ifstream in(at(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    void drives(const std::string& map) {
        setenv("RORIDAVO_DRIVES", map.c_str(), 1);
        dosResetDriveMap();
    }

    // Reads a whole file through the DOS services.
    static std::string readAll(uint16_t handle) {
        std::string out;
        char buf[100];
        uint16_t n;
        while (dosRead(handle, buf, sizeof buf, &n) == dosOk && n > 0) out.append(buf, n);
        return out;
    }

    // Waits until the last change of dir is in an earlier tick of the file
    // system's clock than now, so that a listing read now is kept.
    static void letChangeAge(const std::string& dir) {
        struct stat st;
        stat(dir.c_str(), &st);
        timespec now;
        // A file system with whole-second times wants two seconds.
        int64_t wantNs = (static_cast<int64_t>(st.st_ctim.tv_sec) + (st.st_ctim.tv_nsec ? 0 : 2)) * 1000000000 +
                         st.st_ctim.tv_nsec;
        do {
            usleep(1000);
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
        } while (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec <= wantNs);
    }

    // Lookups' answers kept across runs, for directories of any size, in a
    // cache directory of the case's own (cache/kept, made by the first run
    // that keeps any).
    std::string cache;
    void keepAnswersAcrossRuns() {
        char pattern[] = "/tmp/rdvcache.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        cache = pattern;
        if (const char* c = std::getenv("CACHE_DIRECTORY")) oldCache = c, hadCache = true;
        setenv("CACHE_DIRECTORY", (cache + "/kept").c_str(), 1);
        keptNamesTurnOn(0);
    }
    // The end of this run and the start of the next: what this run found is
    // saved, and the next one starts with nothing in memory.
    static void newRun() {
        keptNamesSave();
        forgetListings();
    }

private:
    std::filesystem::path oldCwd;
    std::string oldDrives, oldCache;
    bool hadDrives = false, hadCache = false;
};
