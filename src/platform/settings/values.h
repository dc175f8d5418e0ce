// The program's settings: the RORIDAVO_ variables of the environment. This
// is the one place that reads them; every room asks here for a value by
// its Setting. A new setting is one more Setting (before count) and one
// more row of the table in values.cpp, in the same place; the check then
// knows its name too.
#pragma once

enum class Setting {
    drives,   // RORIDAVO_DRIVES: the drive map
    console,  // RORIDAVO_CONSOLE: tty or none
    com1,     // RORIDAVO_COM1 ... RORIDAVO_COM4: the serial cards' lines
    com2,
    com3,
    com4,
    log,      // RORIDAVO_LOG: the program's own log
    count,    // how many there are; stays last
};

// Every setting with its variable's name, in the order of Setting (the
// order the check reports them in).
struct SettingName {
    Setting setting;
    const char* name;
};
extern const SettingName settingNames[];
extern const int settingCount;

const char* settingName(Setting setting);
// The variable's value as the environment holds it now; null when unset.
const char* settingValue(Setting setting);
// The value, or null when it is unset or empty.
const char* settingGiven(Setting setting);

// RORIDAVO_COMn for COM n, 1 to 4.
Setting lineSetting(int com);
// The line setting of COM n, as settingGiven; null for ports beyond 1-4.
const char* lineSettingGiven(int com);

// Whether name is the name of one of the settings above.
bool settingKnown(const char* name);
