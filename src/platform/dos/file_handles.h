// The handle table inside the DOS file services: what each DOS call does
// on a handle, without the machine's record or its faults.
#pragma once

#include <cstdint>

uint16_t openFile(const char* path, uint8_t mode, uint16_t* handle);
uint16_t createFile(const char* path, uint16_t attributes, bool onlyNew, uint16_t* handle);
uint16_t readFile(uint16_t handle, uint8_t* bytes, uint16_t count, uint16_t* done);
uint16_t writeFile(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t* done);
uint16_t seekFile(uint16_t handle, uint8_t method, int32_t offset, uint32_t* position);
uint16_t closeFile(uint16_t handle);
uint16_t lockFile(uint16_t handle);
uint16_t checkAppendable(uint16_t handle);
// The DOS name an open handle was opened by; null for the standard devices
// and for handles not open.
const char* handleName(uint16_t handle);
// How many bytes a write of count bytes at the file pointer adds beyond
// the file's end.
uint32_t writeGrowth(uint16_t handle, uint16_t count);
// A test's hook between the look at a name (a link or not) and its open,
// with the host path: a test swaps what is there in that moment. Null in
// every real run.
extern void (*fileOpenAfterLook)(const char* hostPath);
