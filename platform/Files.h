#pragma once
// File helpers. Every file the system writes for the user is written whole:
// to a temporary file in the same folder, then renamed over the target.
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
std::optional<std::string> ReadFile(const std::string& path);
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// Create a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace plat
