// Test support: the bundled example node as git holds it. Runs of the
// example (./run, the drop-file script) leave their own files beside it;
// the node's .gitignore names them, and they are left out here, so a test
// sees the same node whatever was run before it.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::string exampleNodeDir() { return RORIDAVO_SOURCE_DIR "/example/node1"; }

// The names the node's .gitignore lists: what runs write there.
inline std::set<std::string> exampleNodeRunOutputs() {
    std::set<std::string> names{".gitignore"};
    std::ifstream in(exampleNodeDir() + "/.gitignore");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// Each file of the node (name, contents), without the run outputs.
inline std::vector<std::pair<std::string, std::string>> exampleNodeFiles() {
    std::set<std::string> skip = exampleNodeRunOutputs();
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(exampleNodeDir())) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || skip.count(name)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        files.emplace_back(name, contents.str());
    }
    return files;
}
