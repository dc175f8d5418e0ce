// DOS on the installed machine, and the runtime's state for tests.
#pragma once

struct ScreenModel;

// Puts DOS on the machine just installed: the screen model's storage (the
// simulated side keeps it where the test runner can read it after the run;
// it is reset) and the halt on a pending signal. Kept answers of name
// lookups go off (the host machine turns them on).
void dosInstall(ScreenModel* screenStorage);
// No exit routine and no halt under way, as at power-on (for tests that
// start the program over in a process that has halted before).
void platformRuntimeReset();
