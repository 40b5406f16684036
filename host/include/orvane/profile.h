// Ini files: the profile-string functions with the Win32 semantics plug-ins rely on, and the host's own ini file.
//
// Rules: sections and keys are matched case-insensitively (first match wins); keys and values are trimmed of
// blanks; a value wholly enclosed in double or single quotes is read without them; a file that does not exist
// reads as empty and is created by the first write, in a folder that must exist (a write into a missing folder fails
// with the system's reason, as every writer's does; the host makes its own ini folder when it starts,
// MakeHostIniDirectory). Every write rewrites the file
// through the host's replacing writer (orvane/hostfile.h), so a reader never sees half a file; a write that fails
// answers failure and leaves the file as it was. Lines a write does not change keep their bytes (line ends, a
// byte-order mark, UTF-16, bytes that are not UTF-8). File names may use backslashes (directory separators, as
// everywhere: NativeFilePath). A write reads, changes and writes back the file under an advisory lock
// (FileUpdateLock), so that processes writing one file at the same time lose none of each other's keys.
//
// An ini file holds settings: one larger than 4 MiB is not read. Reads then answer as for a missing file (the
// callers' defaults) and the listener's error output says why, once per file and size; writes fail with the reason
// and leave the file as it is, as does a write that would make a file grow past the limit.
//
// So that every value reads back exactly as written, a value that would otherwise change on reading (one with
// blanks at either end, or one that starts and ends with the same quote character) is stored inside an extra pair
// of double quotes. Values, keys and section names containing a line break are refused (they would change the
// file's structure), as are keys containing "=" and section names containing "]".
#pragma once

#include <orvane/base.h>

#include <optional>
#include <string>
#include <vector>

namespace OrvaneSDK::Util {

// section null: the names of all sections; key null: the keys of the section. Each name is followed by a null
// and the list by one more; when the buffer is too small the list is cut and the result is size - 2.
// Otherwise the value of the key, or the default (null: empty) when missing, cut to size - 1 characters.
// Answers the number of characters copied, not counting the terminating null.
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* file);
// Writes key = value into the section (created when missing). value null deletes the key; key null deletes the
// whole section. Answers nonzero on success.
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file);
// The value as a decimal integer (leading digits; 0 when none), or the default when the key is missing.
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* file);

}  // namespace OrvaneSDK::Util

namespace OrvaneSDK::Profile {

// The same operations with strings.
std::optional<std::wstring> Read(const std::wstring& file, const std::wstring& section, const std::wstring& key);
std::vector<std::wstring> Sections(const std::wstring& file);
std::vector<std::wstring> Keys(const std::wstring& file, const std::wstring& section);
// The writes answer false when the file was not changed, with the reason in error when given ("NAME: reason" from
// the file system, or why the text cannot be stored). A file that exists but cannot be read is never replaced.
bool Write(const std::wstring& file, const std::wstring& section, const std::wstring& key, const std::wstring& value,
           std::wstring* error = nullptr);
bool DeleteKey(const std::wstring& file, const std::wstring& section, const std::wstring& key,
               std::wstring* error = nullptr);
bool DeleteSection(const std::wstring& file, const std::wstring& section, std::wstring* error = nullptr);

// The host's ini file: HostIniDirectory() + "/" + kHostIniFileName. The directory is the one set with
// SetHostIniDirectory, else $ORVANE_HOME, else ~/.orvane. (The core interface answers GetDir for the ini
// directory with HostIniDirectory().)
inline constexpr const wchar_t* kHostIniFileName = L"orvane.ini";
std::wstring HostIniDirectory();
std::wstring HostIniPath();
// Empty text: back to the default.
void SetHostIniDirectory(const std::wstring& directory);
// Makes HostIniDirectory() (with its missing parents) when it does not exist, so that the plug-ins' settings can be
// written from the first run on: the host calls it once when it starts. False with the reason when there is no such
// folder afterwards.
bool MakeHostIniDirectory(std::wstring* error = nullptr);

// A file name as the file system takes it: NativeFilePath of hostfile.h.
std::string NativePath(const std::wstring& file);

}  // namespace OrvaneSDK::Profile
