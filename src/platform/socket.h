#pragma once
// TCP stream sockets over IPv4: what the transfer engine needs to talk HTTP
// and what the tests need to run a loopback server. One Socket owns one OS
// socket; the close call lives only in its destructor (and reset()).
//
// Errors are reported as negative numbers carrying the Windows Sockets code
// of the failure (-10061 for a refused connection, -10054 for a reset...), on
// both platforms, so that the error texts of the engine mean the same
// everywhere. The POSIX realisation maps errno values to those codes.
//
// Threads: a Socket is used by one thread at a time, except shutdownBoth(),
// which another thread may call to wake a blocked send or receive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace norra::platform {

/// Windows Sockets codes that the callers branch on.
namespace socket_error {
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kNotSocket = 10038;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
}  // namespace socket_error

class Socket {
 public:
  /// No socket.
  Socket() = default;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;

  /// A new IPv4 stream socket; invalid() when the system refuses one
  /// (lastError() then says why).
  static Socket openStream();

  bool valid() const;
  /// Closes the socket now; the object is then invalid.
  void reset();

  /// Switches between blocking and non-blocking mode. False on failure.
  bool setNonBlocking(bool nonBlocking);

  /// Starts a connection to a dotted IPv4 address. 1: connected at once,
  /// 0: in progress (non-blocking socket), negative: the failure's code.
  int startConnect(const std::string& dottedAddress, std::uint16_t port);

  /// Waits at most `milliseconds` for a started non-blocking connect.
  /// 1: connected, 0: still pending, negative: the connect failed.
  int pollConnect(int milliseconds);

  /// Waits at most `milliseconds` (0: just look) until data, end of stream or
  /// an error can be read. 1: readable, 0: timed out, negative: failure.
  int waitReadable(int milliseconds);

  /// The same for room to send.
  int waitWritable(int milliseconds);

  /// Sends up to `size` bytes. The bytes sent (at least 1), or a negative
  /// code; -kWouldBlock when a non-blocking socket has no room.
  long send(const char* data, std::size_t size);

  /// Receives up to `size` bytes. The bytes received, 0 when the peer has
  /// closed its side, or a negative code (-kWouldBlock: nothing yet).
  long receive(char* data, std::size_t size);

  /// Bytes that have arrived and wait to be received (0 when none, or when
  /// the system cannot say).
  long pendingBytes();

  /// Ends both directions without closing: a thread blocked in send or
  /// receive on this socket returns. Safe to call from another thread.
  void shutdownBoth();

  /// Server side, for loopback test servers: binds to 127.0.0.1 on `port`
  /// (0 picks a free one) and listens. False on failure.
  bool listenLoopback(std::uint16_t port, int backlog);
  /// The port the socket is bound to, 0 when unknown.
  std::uint16_t localPort() const;
  /// Accepts one connection (blocking unless non-blocking mode is set).
  /// Invalid when none could be had.
  Socket accept();

 private:
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

/// The calling thread's last socket failure as a negative Windows Sockets
/// code; -1 when the platform gave no code.
int lastSocketError();

/// Resolves a host name to the dotted text of its first IPv4 address.
/// Nothing when it cannot be resolved.
std::optional<std::string> resolveIpv4(const std::string& hostName);

}  // namespace norra::platform
