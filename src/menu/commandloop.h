// The menu screen and the command loop.
#pragma once

void runCommandLoop();
