/*
 * Wraps IPv4 TCP Winsock sockets in a Socket that keeps the SOCKET as an intptr_t and reports
 * results as counts or negated Winsock error numbers. Winsock is started lazily by openStream and
 * resolveIpv4, so the other calls expect a socket obtained through openStream or accept. A client
 * runs openStream, setNonBlocking, startConnect, then pollConnect until it returns 1, then
 * waitReadable or waitWritable around receive and send. A server runs openStream, listenLoopback,
 * localPort, then accept.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace norra::platform {
namespace {

// Winsock must be started once per process before the first socket call. It
// is started on first use and never cleaned up: the process end does that,
// and a cleanup racing a late socket of another thread would break it.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET raw(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
// kNone is the empty state that moves and reset leave behind.
constexpr std::intptr_t kNone = static_cast<std::intptr_t>(INVALID_SOCKET);

// Errors come back negated: a refused connection (WSAECONNREFUSED, 10061) gives -10061, so any
// non-negative value is success or a count.
int failure() { return -WSAGetLastError(); }

int waitFor(std::intptr_t handle, bool forWriting, int milliseconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(raw(handle), &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(raw(handle), &errors);
  // A negative wait blocks with no limit; 1500 ms becomes {1 s, 500000 us}.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  // A failed non-blocking connect shows in the exception set on Windows,
  // not as writable.
  int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, &errors,
                       milliseconds < 0 ? nullptr : &limit);
  // This is also 1 when only the error set fires, so a caller must still check the socket's state,
  // as pollConnect does with SO_ERROR.
  if (ready > 0) return 1;
  if (ready == 0) return 0;
  return failure();
}

}  // namespace

Socket::~Socket() { reset(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // Our own socket is closed before we take the other's, and the other is left empty so its
    // destructor closes nothing.
    reset();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

Socket Socket::openStream() {
  startWinsock();
  SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Child processes started later do not inherit this socket.
  if (handle != INVALID_SOCKET)
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  return Socket(static_cast<std::intptr_t>(handle));
}

bool Socket::valid() const { return handle_ != kNone && handle_ != -1; }

void Socket::reset() {
  if (valid()) ::closesocket(raw(handle_));
  handle_ = kNone;
}

bool Socket::setNonBlocking(bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(raw(handle_), FIONBIO, &mode) == 0;
}

int Socket::startConnect(const std::string& dottedAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr(dottedAddress.c_str());
  if (address.sin_addr.s_addr == INADDR_NONE && dottedAddress != "255.255.255.255") {
    return -socket_error::kInvalidArgument;
  }
  // Returns 1 when connected at once, 0 while a non-blocking connect is pending, else a negated
  // error.
  if (::connect(raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 1;
  int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) return 0;
  return -error;
}

int Socket::pollConnect(int milliseconds) {
  int ready = waitFor(handle_, true, milliseconds);
  if (ready <= 0) return ready;
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(raw(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
      0) {
    return failure();
  }
  // 0 while pending, 1 once connected, the negated SO_ERROR value when the connect failed.
  return error == 0 ? 1 : -error;
}

int Socket::waitReadable(int milliseconds) { return waitFor(handle_, false, milliseconds); }

int Socket::waitWritable(int milliseconds) { return waitFor(handle_, true, milliseconds); }

long Socket::send(const char* data, std::size_t size) {
  // send takes an int, so one call passes at most 2^30 bytes; for a 3 GiB buffer the caller
  // resends the rest by the returned count.
  int piece = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int sent = ::send(raw(handle_), data, piece, 0);
  return sent == SOCKET_ERROR ? failure() : sent;
}

long Socket::receive(char* data, std::size_t size) {
  int piece = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int received = ::recv(raw(handle_), data, piece, 0);
  return received == SOCKET_ERROR ? failure() : received;
}

long Socket::pendingBytes() {
  u_long pending = 0;
  // A failed query reads as no pending bytes.
  if (!valid() || ::ioctlsocket(raw(handle_), FIONREAD, &pending) != 0) return 0;
  return static_cast<long>(pending);
}

void Socket::shutdownBoth() {
  // The socket stays open until reset or destruction.
  if (valid()) ::shutdown(raw(handle_), SD_BOTH);
}

bool Socket::listenLoopback(std::uint16_t port, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return false;
  return ::listen(raw(handle_), backlog) == 0;
}

std::uint16_t Socket::localPort() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(raw(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket Socket::accept() {
  SOCKET handle = ::accept(raw(handle_), nullptr, nullptr);
  // A failed accept gives an invalid Socket; check valid.
  return Socket(static_cast<std::intptr_t>(handle));
}

int lastSocketError() {
  int error = WSAGetLastError();
  // Never 0, so a caller treating negatives as errors sees a failure even when Winsock recorded
  // none.
  return error == 0 ? -1 : -error;
}

std::optional<std::string> resolveIpv4(const std::string& hostName) {
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // sin_addr is in network order, so bytes[0] is the first dotted number; only the first address
  // found is used.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address->sin_addr);
  std::string text = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                     std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
  ::freeaddrinfo(found);
  return text;
}

}  // namespace norra::platform
