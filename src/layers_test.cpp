// The include layers of src/ hold: every quoted include of a source or
// header runs down the stack that src/layers.txt declares (or stays in its
// own directory), every directory is declared, and the directories' include
// graph has no cycle; the door reaches the platform through platform/pc.h
// alone; and each room's functions are declared in its own headers. The checks are plain functions over lists of includes and
// files, so that the cases below can show what each one catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
    std::string from;  // the including file, relative to src/
    int line;
    std::string to;    // the included file, relative to src/
};

// The directory of a file relative to src/; "." for src/ itself.
std::string directoryOf(const std::string& file) {
    std::string dir = fs::path(file).parent_path().generic_string();
    return dir.empty() ? "." : dir;
}

bool isTest(const std::string& file) {
    std::string name = fs::path(file).filename().string();
    return name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
}

// Directory to layer number, from the list's text; problems (a directory
// named twice) go to errors.
std::map<std::string, int> parseLayers(const std::string& text, std::vector<std::string>* errors) {
    std::map<std::string, int> layer;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string dir;
        bool any = false;
        while (words >> dir) {
            if (!layer.emplace(dir, number).second) errors->push_back("layers.txt names " + dir + " twice");
            any = true;
        }
        if (any) number++;
    }
    return layer;
}

// Every include that does not run down the stack, and every directory
// with sources that the list does not name.
std::vector<std::string> layerViolations(const std::map<std::string, int>& layer,
                                         const std::vector<Include>& includes,
                                         const std::set<std::string>& directories) {
    std::vector<std::string> found;
    for (const std::string& dir : directories)
        if (!layer.count(dir)) found.push_back(dir + " is not in layers.txt: add it on the line of its layer");
    for (const Include& inc : includes) {
        std::string from = directoryOf(inc.from), to = directoryOf(inc.to);
        if (from == to || isTest(inc.from) || !layer.count(from) || !layer.count(to)) continue;
        int below = layer.at(from) - layer.at(to);
        if (below > 0) continue;
        found.push_back(inc.from + ":" + std::to_string(inc.line) + " includes " + inc.to + ", " +
                        (below == 0 ? "a sibling on its own layer" : "a layer above it"));
    }
    return found;
}

bool isPlatform(const std::string& dir) { return dir == "platform" || dir.compare(0, 9, "platform/") == 0; }

// The door's wall: the directories on the layers above the platform's and
// below the program's are the door, and the door sees the PC only through
// platform/pc.h. Every other include of the platform from the door is
// found; the door's tests are not judged.
std::vector<std::string> wallViolations(const std::map<std::string, int>& layer,
                                        const std::vector<Include>& includes) {
    int platformTop = -1, program = INT_MAX;
    for (const auto& [dir, number] : layer) {
        if (isPlatform(dir)) platformTop = std::max(platformTop, number);
        if (dir == "program") program = number;
    }
    auto inDoor = [&](const std::string& dir) {
        return layer.count(dir) && !isPlatform(dir) && layer.at(dir) > platformTop && layer.at(dir) < program;
    };
    std::vector<std::string> found;
    for (const Include& inc : includes) {
        if (isTest(inc.from) || !inDoor(directoryOf(inc.from)) || !isPlatform(directoryOf(inc.to))) continue;
        if (inc.to == "platform/pc.h") continue;
        found.push_back(inc.from + ":" + std::to_string(inc.line) + " includes " + inc.to +
                        ": the door sees the PC only through platform/pc.h");
    }
    return found;
}

// One cycle among the directories (each directory once, the first again
// at the end), or nothing when the graph has none. Tests are leaves and
// count for nothing.
std::vector<std::string> directoryCycle(const std::vector<Include>& includes) {
    std::map<std::string, std::set<std::string>> edges;
    for (const Include& inc : includes) {
        std::string from = directoryOf(inc.from), to = directoryOf(inc.to);
        if (from != to && !isTest(inc.from)) edges[from].insert(to);
    }
    std::map<std::string, int> state;  // 1 on the current path, 2 done
    std::vector<std::string> path, cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& dir) {
        state[dir] = 1;
        path.push_back(dir);
        for (const std::string& next : edges[dir]) {
            if (state[next] == 1) {
                auto start = std::find(path.begin(), path.end(), next);
                cycle.assign(start, path.end());
                cycle.push_back(next);
                return true;
            }
            if (state[next] == 0 && visit(next)) return true;
        }
        path.pop_back();
        state[dir] = 2;
        return false;
    };
    for (const auto& [dir, targets] : edges)
        if (state[dir] == 0 && visit(dir)) break;
    return cycle;
}

// The quoted includes of every source and header under src, found where
// the compiler finds them: beside the including file first, then from src.
std::vector<Include> scanIncludes(const fs::path& src, std::set<std::string>* directories) {
    std::vector<Include> includes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::string file = entry.path().lexically_relative(src).generic_string();
        directories->insert(directoryOf(file));
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); number++) {
            size_t hash = text.find_first_not_of(" \t");
            if (hash == std::string::npos || text[hash] != '#') continue;
            size_t word = text.find_first_not_of(" \t", hash + 1);
            if (word == std::string::npos || text.compare(word, 7, "include") != 0) continue;
            size_t open = text.find('"', word), close = text.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos) continue;
            std::string name = text.substr(open + 1, close - open - 1);
            fs::path beside = (entry.path().parent_path() / name).lexically_normal();
            fs::path target = fs::exists(beside) ? beside : (src / name).lexically_normal();
            if (!fs::exists(target)) continue;  // not ours: the compiler judges it
            includes.push_back({file, number, target.lexically_relative(src).generic_string()});
        }
    }
    return includes;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// ---------------------------------------------------------------------------
// Declarations: a room's functions are declared in that room's headers, so
// that an include shows every call through a room's wall. The platform root
// is the exception: pc.h is the door's view of what the rooms below it
// implement. Read as text: a function is "declared" by a line at the left
// margin that names it and ends in ';', "defined" by one that does not.

struct SourceFile {
    std::string path;  // relative to src/
    std::string text;
};

bool isHeader(const std::string& file) { return fs::path(file).extension() == ".h"; }

// The function a line at the left margin names, if it declares or defines
// one ("uint16_t dosOpen(const char* path, ..." gives dosOpen), else "".
std::string functionOnLine(const std::string& line) {
    static const std::set<std::string> notAType = {"return", "using", "typedef", "namespace", "struct", "class",
                                                   "enum", "template", "static_assert", "if", "for", "while",
                                                   "switch", "case", "default", "delete", "throw", "friend"};
    if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return "";
    size_t open = line.find('(');
    if (open == std::string::npos || line.find('=') < open || line.find('"') < open) return "";
    std::istringstream words(line.substr(0, open));
    std::vector<std::string> parts;
    for (std::string w; words >> w;) parts.push_back(w);
    if (parts.size() < 2 || notAType.count(parts[0]) || parts[0] == "inline" || parts[0] == "constexpr" ||
        parts[0] == "static")
        return "";
    std::string name = parts.back();
    while (!name.empty() && (name[0] == '*' || name[0] == '&')) name.erase(0, 1);
    if (name.empty() || name.find(':') != std::string::npos || name.find('<') != std::string::npos) return "";
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "";
    return name;
}

bool endsDeclaration(const std::string& line) {
    std::string body = line.substr(0, line.find("//"));
    size_t end = body.find_last_not_of(" \t");
    return end != std::string::npos && body[end] == ';';
}

// Every declaration of a function outside the room that defines it, and
// every declaration of a function inside a source file that does not
// define it (an extern declaration hides a call from the includes).
std::vector<std::string> declarationViolations(const std::vector<SourceFile>& files) {
    std::map<std::string, std::set<std::string>> definedIn;  // function -> rooms
    std::map<std::string, std::set<std::string>> definedInFile;
    for (const SourceFile& f : files) {
        if (isHeader(f.path) || isTest(f.path)) continue;
        std::istringstream lines(f.text);
        for (std::string line; std::getline(lines, line);) {
            std::string name = functionOnLine(line);
            if (name.empty() || endsDeclaration(line)) continue;
            definedIn[name].insert(directoryOf(f.path));
            definedInFile[name].insert(f.path);
        }
    }
    std::vector<std::string> found;
    for (const SourceFile& f : files) {
        if (isTest(f.path) || directoryOf(f.path) == "platform") continue;
        std::istringstream lines(f.text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            number++;
            std::string trimmed = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
            bool external = trimmed.compare(0, 7, "extern ") == 0 && trimmed.compare(0, 10, "extern \"C\"") != 0;
            std::string name = functionOnLine(external ? trimmed.substr(7) : line);
            if (name.empty() || !endsDeclaration(line) || !definedIn.count(name)) continue;
            const std::set<std::string>& rooms = definedIn[name];
            std::string where = f.path + ":" + std::to_string(number) + " declares " + name + ", which ";
            if (isHeader(f.path) && !rooms.count(directoryOf(f.path)))
                found.push_back(where + *rooms.begin() + " defines: declare it in a header there");
            else if (!isHeader(f.path) && !definedInFile[name].count(f.path))
                found.push_back(where + "it does not define: include the header of " + *rooms.begin());
        }
    }
    return found;
}

std::vector<SourceFile> readSources(const fs::path& src) {
    std::vector<SourceFile> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        files.push_back({entry.path().lexically_relative(src).generic_string(), text.str()});
    }
    return files;
}

TEST(Layers, TheSourceTreeIncludesOnlyDownTheDeclaredStack) {
    fs::path src = fs::path(RORIDAVO_SOURCE_DIR) / "src";
    std::vector<std::string> errors;
    std::map<std::string, int> layer = parseLayers(readAll(src / "layers.txt"), &errors);
    ASSERT_FALSE(layer.empty()) << "src/layers.txt is missing or empty";
    std::set<std::string> directories;
    std::vector<Include> includes = scanIncludes(src, &directories);
    ASSERT_GT(includes.size(), 100u) << "the scan found hardly any includes";
    for (const std::string& v : layerViolations(layer, includes, directories)) errors.push_back(v);
    for (const std::string& v : wallViolations(layer, includes)) errors.push_back(v);
    EXPECT_EQ(joined(errors, "\n"), "");
    EXPECT_EQ(joined(directoryCycle(includes), " -> "), "");
}

TEST(Layers, TheChecksCatchWhatRunsAgainstTheStack) {
    std::vector<std::string> errors;
    std::map<std::string, int> layer = parseLayers("# bottom first\nbase\nserial sharefile  # drivers\nmenu\n", &errors);
    ASSERT_TRUE(errors.empty());
    std::set<std::string> dirs = {"base", "serial", "sharefile", "menu"};
    struct Case {
        Include include;
        const char* finding;  // "" when the include is allowed
    } cases[] = {
        {{"menu/loop.cpp", 3, "base/text.h"}, ""},
        {{"menu/loop.cpp", 4, "menu/loop.h"}, ""},
        {{"serial/com_test.cpp", 5, "menu/loop.h"}, ""},  // tests use what they like
        {{"base/text.h", 6, "serial/com.h"}, "base/text.h:6 includes serial/com.h, a layer above it"},
        {{"serial/com.cpp", 7, "sharefile/share.h"}, "serial/com.cpp:7 includes sharefile/share.h, a sibling on its own layer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(layerViolations(layer, {c.include}, dirs), "\n"), c.finding) << c.include.from;

    dirs.insert("fuzz");
    EXPECT_EQ(joined(layerViolations(layer, {}, dirs), "\n"), "fuzz is not in layers.txt: add it on the line of its layer");
    parseLayers("base\nmenu base\n", &errors);
    EXPECT_EQ(joined(errors, "\n"), "layers.txt names base twice");

    std::vector<Include> loop = {{"a/x.cpp", 1, "b/y.h"}, {"b/y.cpp", 1, "c/z.h"}, {"c/z.cpp", 1, "b/y.h"},
                                 {"a/x_test.cpp", 1, "a/x.h"}};
    EXPECT_EQ(joined(directoryCycle(loop), " -> "), "b -> c -> b");
    loop.pop_back();
    loop[2] = {"c/z_test.cpp", 1, "b/y.h"};  // a test closing the loop is no cycle
    EXPECT_EQ(joined(directoryCycle(loop), " -> "), "");
}

TEST(Layers, TheDoorSeesThePlatformOnlyThroughPcH) {
    std::vector<std::string> errors;
    std::map<std::string, int> layer =
        parseLayers("platform\nplatform/hardware platform/host\nbase\ndoorio\nprogram\n. testing\n", &errors);
    ASSERT_TRUE(errors.empty());
    struct Case {
        Include include;
        const char* finding;  // "" when the include is allowed
    } cases[] = {
        {{"doorio/carrier.cpp", 3, "platform/pc.h"}, ""},
        {{"base/clock.cpp", 4, "base/clock.h"}, ""},
        {{"doorio/carrier.cpp", 5, "platform/hardware/uart.h"},
         "doorio/carrier.cpp:5 includes platform/hardware/uart.h: the door sees the PC only through platform/pc.h"},
        {{"base/text.h", 6, "platform/uart_registers.h"},
         "base/text.h:6 includes platform/uart_registers.h: the door sees the PC only through platform/pc.h"},
        {{"doorio/carrier_test.cpp", 7, "platform/hardware/uart.h"}, ""},  // tests use what they like
        {{"program/main.cpp", 8, "platform/host/host_machine.h"}, ""},     // the program stands outside the door
        {{"testing/sim_runner.cpp", 9, "platform/host/host_machine.h"}, ""},
        {{"platform/host/view.cpp", 10, "platform/hardware/uart.h"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(wallViolations(layer, {c.include}), "\n"), c.finding) << c.include.from;
}

TEST(Layers, EachRoomDeclaresItsOwnFunctions) {
    fs::path src = fs::path(RORIDAVO_SOURCE_DIR) / "src";
    std::vector<SourceFile> files = readSources(src);
    ASSERT_GT(files.size(), 100u) << "the scan found hardly any files";
    EXPECT_EQ(joined(declarationViolations(files), "\n"), "");
}

TEST(Layers, TheDeclarationCheckCatchesCallsThroughAWall) {
    const SourceFile screen = {"dos/screen.cpp", "void screenInstall(ScreenModel* s) {\n    current = s;\n}\n"};
    struct Case {
        const char* what;
        std::vector<SourceFile> files;
        const char* finding;  // "" when all is well
    } cases[] = {
        {"declared in its own room's header",
         {screen, {"dos/screen.h", "void screenInstall(ScreenModel* s);\n"}}, ""},
        {"declared in the root's view of the rooms", {screen, {"platform/pc.h", "void screenInstall(ScreenModel* s);\n"}}, ""},
        {"declared in another room's header",
         {screen, {"machine/machine.h", "// the screen\nvoid screenInstall(ScreenModel* s);\n"}},
         "machine/machine.h:2 declares screenInstall, which dos defines: declare it in a header there"},
        {"an extern declaration inside a function",
         {screen, {"machine/machine.cpp", "void machineInstall(Machine* m) {\n    extern void screenInstall(ScreenModel*);\n}\n"}},
         "machine/machine.cpp:2 declares screenInstall, which it does not define: include the header of dos"},
        {"a declaration ahead of its own definition",
         {{"dos/screen.cpp", "void screenInstall(ScreenModel* s);\nvoid screenInstall(ScreenModel* s) {\n}\n"}}, ""},
        {"a test may declare what it likes",
         {screen, {"machine/machine_test.cpp", "void screenInstall(ScreenModel* s);\n"}}, ""},
        {"a function of the system's library", {{"lines/tty.cpp", "extern \"C\" int ioctl(int fd, unsigned long request, ...);\n"}}, ""},
        {"a member declared inside a struct",
         {screen, {"machine/machine.h", "struct Machine {\n    void screenInstall(ScreenModel* s);\n};\n"}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(declarationViolations(c.files), "\n"), c.finding) << c.what;
}

}  // namespace
