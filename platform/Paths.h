#pragma once
// Folders of the programs, in place of the Windows ones.
#include <string>

namespace plat {

// Folder of the running executable (from /proc/self/exe), no trailing "/".
std::string ExecutableDir();
// Names without a folder part resolve against the executable's folder;
// names with one are used unchanged. "\" is accepted as a separator.
std::string ResolveAgainstExe(const std::string& name);
// "\" separators turned into "/".
std::string NormalizeSeparators(const std::string& path);
// The private per-user folder that stands in for "C:\temp": the setting
// "TempDir" when set, else $XDG_RUNTIME_DIR/kvx431x or /tmp/kvx431x-<uid>;
// created with mode 0700 when missing. A default folder that another user
// owns or may enter is not used: a fresh private folder takes its place. A
// TempDir that is not a folder of this user closed to others (mode 0700)
// throws SettingsError saying so.
std::string PrivateTempDir();
// Create a new, empty file with a unique name in the private folder (mode
// 0600): stem + six random characters + suffix. The path, or an empty text
// (errno kept) on failure.
std::string MakeUniqueTempFile(const std::string& stem, const std::string& suffix = "");
// $XDG_DATA_HOME (~/.local/share) for the common application-data folder.
std::string AppDataDir();
// XDG documents folder (~/Documents when unset).
std::string DocumentsDir();
// The folder the programs keep the user's backup and read-back documents
// in: the documents folder, created with mode 0700 when missing; when it
// cannot be made (no home, or one that cannot be written), the private
// folder "kvx431x" of the application-data folder (mode 0700) takes its
// place. Without either, the documents folder all the same, so that the
// write that follows fails with its reason.
std::string DocumentsFolder();
// The computer's name (the host name; "localhost" when it has none).
std::string ComputerName();

}  // namespace plat
