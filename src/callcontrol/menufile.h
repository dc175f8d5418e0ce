// The sysop's menu definition file.
#pragma once

// Reads the menu file of the chosen kind; false when it cannot be opened.
bool readMenuFile();
