#pragma once
// File helpers. Every file the system writes for the user is written whole:
// to a temporary file in the same folder, then renamed over the target.
#include <cstddef>
#include <optional>
#include <string>

namespace plat {

// Write data to path whole. False (errno kept) on failure; the target is
// then untouched.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0644);
// Write all of data to an open descriptor, going on after partial writes
// and signals. False (errno kept) on failure.
bool WriteFd(int fd, const std::string& data);
// Append data to path, creating it (logs).
bool AppendFile(const std::string& path, const std::string& data);
// The files the programs read whole (documents, templates, program files,
// settings, INI files, lists) are all far smaller than this.
inline constexpr size_t kMaxWholeFileBytes = size_t{64} << 20;
// The whole of a regular file of at most maxBytes. Anything else is
// refused without reading it: a folder (errno EISDIR), a device, FIFO or
// socket (EINVAL; a FIFO is not waited on) and a larger file, or one that
// grows past maxBytes while it is read (EFBIG). nullopt on failure, errno
// kept; ReadFailure() says why in words.
std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes = kMaxWholeFileBytes);
// Why the last failed ReadFile of this thread failed, for a message: the
// system's error text, or what the file is instead of a regular one, or its
// size against the bound.
std::string ReadFailure();
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// Create a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace plat
