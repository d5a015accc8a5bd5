/*
 * Maps the Winsock-style calls onto POSIX ones: start-up grants whatever version is asked for, and
 * a failed close or ioctl returns -1, which equals SOCKET_ERROR.
 */
#include "Winsock.h"

#include <unistd.h>

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    data->wVersion = versionRequested;
    data->wHighVersion = versionRequested;
    return 0;
}

int WSACleanup()
{
    return 0;
}

int WSAGetLastError()
{
    return errno;
}

int closesocket(SOCKET socket)
{
    return close(socket);
}

int ioctlsocket(SOCKET socket, long command, u_long* argument)
{
    int value = static_cast<int>(*argument);
    return ioctl(socket, static_cast<unsigned long>(command), &value);
}
