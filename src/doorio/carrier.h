// The carrier watch on the caller's serial port.
#pragma once

// The data-carrier-detect bit of the caller's port.
bool carrierPresent();
// Ends the program with exit code 0 when a caller is on line and the
// carrier is gone; otherwise true.
bool checkCarrier();
