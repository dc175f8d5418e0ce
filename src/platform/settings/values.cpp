// The settings' names and their values from the environment.
#include "platform/settings/values.h"

#include <cstdlib>
#include <cstring>

// Turns a Setting into its variable's name, and that into the value the environment holds. The
// table is indexed by the enum's number, so a row's place matters, and a static_assert stops the
// build when the two disagree. Values are read afresh at each call and not kept.
constexpr SettingName settingNames[] = {
    {Setting::drives, "RORIDAVO_DRIVES"}, {Setting::console, "RORIDAVO_CONSOLE"},
    {Setting::com1, "RORIDAVO_COM1"},     {Setting::com2, "RORIDAVO_COM2"},
    {Setting::com3, "RORIDAVO_COM3"},     {Setting::com4, "RORIDAVO_COM4"},
    {Setting::log, "RORIDAVO_LOG"},
};
constexpr int settingCount = sizeof settingNames / sizeof settingNames[0];

namespace {
constexpr bool oneRowEachInOrder() {
    for (int i = 0; i < settingCount; i++)
        if (static_cast<int>(settingNames[i].setting) != i) return false;
    // Catches a row left out at the end, which the loop cannot see: six good rows pass it, but 6
    // is not 7.
    return settingCount == static_cast<int>(Setting::count);
}
static_assert(oneRowEachInOrder(), "settingNames needs one row for each Setting, in the order of Setting");
}  // namespace

const char* settingName(Setting setting) { return settingNames[static_cast<int>(setting)].name; }

const char* settingValue(Setting setting) { return std::getenv(settingName(setting)); }

const char* settingGiven(Setting setting) {
    const char* value = settingValue(setting);
    return value && *value ? value : nullptr;
}

// com must be 1 to 4, as the index is not checked here; lineSettingGiven tests the range first.
Setting lineSetting(int com) {
    static const Setting lines[] = {Setting::com1, Setting::com2, Setting::com3, Setting::com4};
    return lines[com - 1];
}

const char* lineSettingGiven(int com) { return com >= 1 && com <= 4 ? settingGiven(lineSetting(com)) : nullptr; }

bool settingKnown(const char* name) {
    for (const SettingName& s : settingNames)
        if (!std::strcmp(s.name, name)) return true;
    return false;
}
