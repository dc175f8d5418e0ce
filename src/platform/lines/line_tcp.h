// Calls over TCP for the serial lines: answering one caller on a listening
// address, as a modem set to auto-answer does, and dialling out to one.
// The resulting socket stays in blocking mode (the lines read and write it
// with MSG_DONTWAIT) and has Nagle's delay off, since the lines batch
// their output themselves.
#pragma once

// A listening socket on host:port (127.0.0.1 when host is empty; port 0
// picks a free one). Returns it, or -1 with the reason in error.
int tcpListen(const char* host, const char* port, char* error, int errorSize);
// The local port a socket is bound to.
int tcpLocalPort(int fd);
// Waits for one caller and closes the listening socket. Returns the
// connected socket, or -1 when the wait was ended by a signal or an error.
int tcpAnswer(int listenFd);
// Takes the caller waiting on a listening socket, if one is, without
// blocking. Returns the connected socket (blocking, Nagle off) with the
// caller's address as text in from, or -1 when none is waiting.
int tcpTakeCaller(int listenFd, char* from, int fromSize);
// Dials host:port. Returns the connected socket, or -1 with the reason.
int tcpDial(const char* host, const char* port, char* error, int errorSize);
