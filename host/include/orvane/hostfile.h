// Files as the host reads and writes them: whole files replaced in one step, and file names carried between host
// strings and the file system without loss.
//
// File names: the file system's names are bytes, host strings are wide. Names are decoded as UTF-8; a byte that is
// not part of valid UTF-8 (0x80 to 0xFF) comes through as the code point U+DC00 + byte (U+DC80 to U+DCFF) and is
// encoded back to that same byte, so every name the file system has can be read, kept in a string and given back
// unchanged.
//
// WriteFileReplacing writes the bytes to a temporary file beside the target, flushes it to disk and renames it over
// the target. On any failure (no room, a size limit, no right, a missing folder) the old file is left byte for
// byte as it was, no temporary file is left behind, and error holds the reason the system gave. A new file gets
// the usual mode for new files; a replaced file keeps its mode; a symbolic link keeps pointing at the new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OrvaneSDK {

std::wstring DecodeFileName(const std::string& native);
std::string EncodeFileName(const std::wstring& name);

// False with error set ("NAME: reason") when the file could not be written whole.
bool WriteFileReplacing(const std::wstring& path, const void* data, std::size_t size, std::wstring& error);
// The whole file. False with error set ("NAME: reason") when it cannot be read or is not a plain file.
bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error);

}  // namespace OrvaneSDK
