#pragma once

#include <cstddef>
#include <cstdint>

// The few socket calls the loopback server makes, on POSIX sockets or on Winsock.
namespace loopback_socket {

using Socket = std::intptr_t;
inline constexpr Socket None = -1;

// A socket listening on 127.0.0.1 at an ephemeral port, which `port` receives; None when that fails.
Socket listenOnLoopback(int& port);
Socket accept(Socket listener);
bool waitReadable(Socket socket, int timeoutMs);
long receive(Socket socket, char* buffer, std::size_t size);
// Never raises SIGPIPE when the peer has gone.
long send(Socket socket, const char* bytes, std::size_t size);
// Closing then ends the connection with a TCP reset instead of an orderly end.
void resetOnClose(Socket socket);
void limitReceiveTime(Socket socket, int seconds);
void close(Socket socket);

} // namespace loopback_socket
