#pragma once

// The socket library under the names the program uses. On Linux the library needs
// no start-up, a socket is a descriptor and the last error is the thread's errno;
// socket(), bind(), recvfrom(), setsockopt() and the resolver are POSIX's own.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

using SOCKET = int;
using WORD = uint16_t;
using u_long = unsigned long;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;

constexpr WORD MAKEWORD(uint8_t low, uint8_t high)
{
    return static_cast<WORD>(low | (high << 8));
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

// Always succeeds: there is no library to start.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
int closesocket(SOCKET socket);
int ioctlsocket(SOCKET socket, long command, u_long* argument);
