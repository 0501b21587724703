#pragma once
// A local file mapped whole into memory for writing, at a fixed size. Threads
// may write disjoint parts of data() at the same time without locks; the
// bytes reach the file when the mapping is closed (destructor) at the latest.
// The file handle itself is closed as soon as the view exists.
#include <cstdint>
#include <memory>
#include <string>

namespace norra::platform {

class MappedFile {
 public:
  virtual ~MappedFile() = default;
  /// The first byte of the view; size() bytes may be read and written.
  virtual char* data() = 0;
  virtual std::uint64_t size() const = 0;
};

/// Creates a new file (failing when one exists at the local path), sized to
/// `size` bytes, shared for reading and writing, and maps it whole. Nothing
/// when the file cannot be created, cannot be given that size, or the view
/// does not fit the address space (a failed attempt leaves no file behind).
/// A size of 0 creates an empty file and a view of no bytes.
std::unique_ptr<MappedFile> createMappedFile(const std::string& localPath, std::uint64_t size);

/// Opens an existing file and maps its first `size` bytes, growing it to that
/// size when it is shorter. Nothing when the file is missing or cannot be
/// mapped.
std::unique_ptr<MappedFile> openMappedFile(const std::string& localPath, std::uint64_t size);

}  // namespace norra::platform
