/*
 * Wraps one IPv4 TCP descriptor in a move-only owner that closes it on destruction or reset, with
 * -1 meaning no descriptor. Results share one convention: 1 means done or ready, 0 means still
 * pending or timed out, and a negative value is a negated code from windowsCode. A client connects
 * by calling openStream, setNonBlocking(true) and startConnect, then calls pollConnect until it
 * returns 1 or a negative value. A server calls listenLoopback, reads the chosen port with
 * localPort and takes peers with accept.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norra::platform {
namespace {

// The engine's texts are keyed by Windows Sockets codes; these are the errno
// values that have a counterpart. Anything else keeps a code the text table
// does not know, so the caller reports it as unknown.
int windowsCode(int error) {
  switch (error) {
    case EWOULDBLOCK:
      return socket_error::kWouldBlock;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
      return socket_error::kWouldBlock;
#endif
    case EINPROGRESS:
      return 10036;
    case EINVAL:
      return socket_error::kInvalidArgument;
    case ENOTSOCK:
      return socket_error::kNotSocket;
    case EBADF:
      return socket_error::kNotSocket;
    case EFAULT:
      return 10014;
    case EOPNOTSUPP:
      return 10045;
    case ENETDOWN:
      return 10050;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return socket_error::kConnectionAborted;
    case ECONNRESET:
      return socket_error::kConnectionReset;
    case EPIPE:
      return 10058;
    case ENOTCONN:
      return 10057;
    case ETIMEDOUT:
      return socket_error::kTimedOut;
    case ECONNREFUSED:
      return socket_error::kConnectionRefused;
    case EINTR:
      return 10004;
    default:
      return 20000 + error;
  }
}

// Reads errno at once, so it must run before any other call that could change errno; for example,
// ECONNRESET becomes -kConnectionReset.
int failure() { return -windowsCode(errno); }

// Returns 1 when poll reports the descriptor, which includes error and hang-up conditions, so the
// caller learns the actual error from the next operation. A negative timeout waits without limit,
// and after EINTR the full timeout starts again.
int waitFor(int fd, short events, int milliseconds) {
  pollfd entry{fd, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, milliseconds < 0 ? -1 : milliseconds);
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR) return failure();
  }
}

}  // namespace

Socket::~Socket() { reset(); }

// The source is left at -1 so that only one destructor closes the descriptor.
Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check, a self-move would close the descriptor it keeps.
  if (this != &other) {
    reset();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

Socket Socket::openStream() {
  // SOCK_CLOEXEC stops programs we start from inheriting the socket. A failed socket() gives -1,
  // which makes an invalid Socket, so the caller must check valid().
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return Socket(fd);
}

bool Socket::valid() const { return handle_ >= 0; }

void Socket::reset() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool Socket::setNonBlocking(bool nonBlocking) {
  int fd = static_cast<int>(handle_);
  // The flags are read and written back, so other status flags survive.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

int Socket::startConnect(const std::string& dottedAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Takes only numeric dotted text; host names go through resolveIpv4 first. Bad text fails before
  // the socket is touched.
  if (::inet_pton(AF_INET, dottedAddress.c_str(), &address.sin_addr) != 1) {
    return -socket_error::kInvalidArgument;
  }
  if (::connect(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      0) {
    return 1;
  }
  // On a non-blocking socket the connection completes later; pollConnect finishes it.
  if (errno == EINPROGRESS || errno == EWOULDBLOCK) return 0;
  return failure();
}

int Socket::pollConnect(int milliseconds) {
  int ready = waitFor(static_cast<int>(handle_), POLLOUT, milliseconds);
  // Writable means the connect attempt ended, whether it succeeded or failed; SO_ERROR tells
  // which.
  if (ready <= 0) return ready;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return failure();
  return error == 0 ? 1 : -windowsCode(error);
}

int Socket::waitReadable(int milliseconds) {
  return waitFor(static_cast<int>(handle_), POLLIN, milliseconds);
}

int Socket::waitWritable(int milliseconds) {
  return waitFor(static_cast<int>(handle_), POLLOUT, milliseconds);
}

long Socket::send(const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone must give an error, not SIGPIPE.
    ssize_t sent = ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
    // May send fewer bytes than size, so callers loop over the rest.
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) return failure();
  }
}

long Socket::receive(char* data, std::size_t size) {
  for (;;) {
    ssize_t received = ::recv(static_cast<int>(handle_), data, size, 0);
    // Zero with a nonzero size means the peer closed its side.
    if (received >= 0) return static_cast<long>(received);
    if (errno != EINTR) return failure();
  }
}

long Socket::pendingBytes() {
  int pending = 0;
  // Zero covers both an invalid socket and a failed query, the same as nothing pending.
  if (handle_ < 0 || ::ioctl(static_cast<int>(handle_), FIONREAD, &pending) != 0) return 0;
  return pending;
}

void Socket::shutdownBoth() {
  if (handle_ >= 0) ::shutdown(static_cast<int>(handle_), SHUT_RDWR);
}

bool Socket::listenLoopback(std::uint16_t port, int backlog) {
  int fd = static_cast<int>(handle_);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // With port 0 the kernel chooses a port, and localPort reads it back.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  return ::listen(fd, backlog) == 0;
}

std::uint16_t Socket::localPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

Socket Socket::accept() {
  // On failure this returns an invalid Socket, and errno is left for lastSocketError.
  int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  return Socket(fd);
}

// Gives -1 when errno holds no error, so it never returns 0.
int lastSocketError() { return errno == 0 ? -1 : failure(); }

std::optional<std::string> resolveIpv4(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  // Only the first address is used; it points into found, so it is converted before freeaddrinfo.
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const char* written = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  if (written == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace norra::platform
