// Test support: many nodes at once. Forked processes race each other on
// one shared file in real time, each on a PC of its own whose clock is the
// host's (a lock's holder needs real time to let go), and the test looks at
// what they left. Also the appending stress of the DOS file services and
// the text-file device, with lines every process makes its own.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/testing/real_clock_machine.h"

// Forks the processes at once, runs body(process, its machine) in each and
// waits for them all; true when every one ended with its checks passed.
bool raceInProcesses(int processes, const std::function<void(int process, RealClockMachine& node)>& body);

// The lines of a DOS text (CR LF after each), in any order.
std::multiset<std::string> dosTextLines(const std::string& text);

// Line `line` of process `process`, of a length up to 220 (so some span two
// 128-byte blocks); and all of them for so many processes and lines each.
std::string stressLine(int process, int line);
std::multiset<std::string> stressLines(int processes, int lines);
// Each process appends its stress lines to path, one call of append a line.
bool appendInProcesses(const std::string& path, int processes, int lines,
                       void (*append)(const std::string& path, const std::string& line));
