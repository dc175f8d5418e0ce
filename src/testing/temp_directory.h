// Test support: a directory of one case's own under /tmp (a node's files,
// what the program writes there), removed with all in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct TempDirectory {
    std::filesystem::path path;
    // The directory's name starts with the prefix (rdv-setup, ...).
    explicit TempDirectory(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + ".XXXXXX";
        path = mkdtemp(pattern.data());
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
