// The check of the settings over the environment: names the program does
// not know, in any letter case, each named with the setting it most
// likely meant.
#include "platform/settings_check/settings_check.h"

#include <stdlib.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_directory.h"

extern char** environ;

namespace {

// Takes every RORIDAVO_ variable (any case) out of this process's
// environment.
void clearSettings() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; e++)
        if (strncasecmp(*e, "RORIDAVO_", 9) == 0) names.emplace_back(*e, std::string(*e).find('='));
    for (const std::string& name : names) unsetenv(name.c_str());
}

TEST(Settings, AMisspeltNameIsNamedWithTheSettingItWasMeantFor) {
    struct Case {
        const char* name;
        const char* said;  // the whole line
    } cases[] = {
        {"RORIDAVO_COM", "RORIDAVO_COM=\"x\": not a setting of this program; did you mean RORIDAVO_COM1?"},
        {"RORIDAVO_Com1", "RORIDAVO_Com1=\"x\": not a setting of this program; did you mean RORIDAVO_COM1?"},
        {"RORIDAVO_COMM2", "RORIDAVO_COMM2=\"x\": not a setting of this program; did you mean RORIDAVO_COM2?"},
        {"RORIDAVO_LOGFILE", "RORIDAVO_LOGFILE=\"x\": not a setting of this program; did you mean RORIDAVO_LOG?"},
        {"RORIDAVO_DRIVE", "RORIDAVO_DRIVE=\"x\": not a setting of this program; did you mean RORIDAVO_DRIVES?"},
        {"RORIDAVO_CONSLOE",
         "RORIDAVO_CONSLOE=\"x\": not a setting of this program; did you mean RORIDAVO_CONSOLE?"},
        {"roridavo_com1",
         "roridavo_com1=\"x\": not a setting of this program (its names are in capitals); did you mean "
         "RORIDAVO_COM1?"},
        {"RORIDAVO_COM5",
         "RORIDAVO_COM5=\"x\": not a setting of this program; the ports are RORIDAVO_COM1 ... RORIDAVO_COM4"},
        {"RORIDAVO_SPEED", "RORIDAVO_SPEED=\"x\": not a setting of this program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        setenv(c.name, "x", 1);
        SettingProblem problems[4];
        ASSERT_EQ(settingsCheck(problems, 4), 1);
        EXPECT_STREQ(problems[0].text, c.said);
        EXPECT_STREQ(problems[0].setting, c.name);
    }
    clearSettings();
    setenv("RORIDAVO_CONSOLE", "none", 1);
    // A log in a directory of this run's own: a fixed name under /tmp may
    // be another user's file, which this user may not write.
    TempDirectory logs("rdv-settings");
    SettingProblem problems[4];
    // The standard error is a log too, though no regular file (a pipe here).
    for (std::string log : {(logs.path / "door.log").string(), std::string("/dev/stderr")}) {
        setenv("RORIDAVO_LOG", log.c_str(), 1);
        EXPECT_EQ(settingsCheck(problems, 4), 0) << log << ": " << problems[0].text;
    }
    clearSettings();
}

}  // namespace
