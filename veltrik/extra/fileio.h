// Byte buffers to and from files and the clipboard, the open and save file dialogs, and the conversions between
// the host's wide strings and UTF-8.
//
// Pose kits and rig templates are whole FlatBuffers buffers: they are written to files of their own and copied
// through the clipboard with these helpers. Files are read and written through the host's file helpers
// (orvane/hostfile.h): plain files only, written whole or not at all, backslashes read as separators. Failures are
// reported through false results and, when asked for, the system's reason; the callers show their own messages. A
// buffer read from a file or the clipboard is outside input: verify it (flatbuffers::Verifier, see VerifiedRoot in
// flatbufferutil.h) before using it.
#pragma once

#include <orvane/base.h>
#include <orvane/hostfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace flatbuffers {
class String;
}

namespace Veltrik {

// The clipboard format number of the plug-in's data. The host keeps every format number under a MIME type of its
// own, so no other program's data (a bitmap, text) is ever read as ours.
inline constexpr UINT kClipboardFormat = 8;

// A wide path as the file system takes it (OrvaneSDK::NativeFilePath: backslashes read as directory separators);
// empty for a name no file can have.
std::string NativeFilePath(const std::wstring& path);

// Writes "-- " + error to the script listener's error output: how a save that answers false tells the user why.
void ReportFileError(const std::wstring& error);
// The reason ("NAME: reason") the last failed ReadFileBytes or WriteFileBytes gave, as the system's last-error
// value: for a caller that reports it later (a script function that answers nothing raises it as an error).
const std::wstring& LastFileError();

}  // namespace Veltrik

using ByteBuffer = std::vector<BYTE>;

// The whole file into bytes (its content replaces the buffer's). False when the file cannot be opened or read (a
// missing file, a folder, a pipe or a device) or is larger than a FlatBuffers buffer may be
// (OrvaneSDK::kMaxFlatBufferFileBytes, refused before it is read); the buffer is then untouched and error, when
// given, holds "NAME: reason". An empty file gives true and an empty buffer. A reader of text that is not a
// FlatBuffers buffer gives its own, smaller bound (maxSize: a script file takes OrvaneSDK::kMaxScriptFileBytes).
bool ReadFileBytes(ByteBuffer& bytes, const std::wstring& path, std::wstring* error = nullptr,
                   std::uint64_t maxSize = OrvaneSDK::kMaxFlatBufferFileBytes);

// Writes the bytes as the whole content of the file (OrvaneSDK::WriteFileReplacing): a failed save (no room, a
// size limit, no right to write, a folder that does not exist) answers false, leaves the old file as it was and
// puts "NAME: reason" into error when given.
bool WriteFileBytes(const ByteBuffer& bytes, const std::wstring& path, std::wstring* error = nullptr);

// Replaces the clipboard's content by the bytes under the plug-in's format. True when the clipboard took them.
bool PutClipboardBytes(const ByteBuffer& bytes);
// The bytes on the clipboard under the plug-in's format (exactly those put there). False when there are none;
// the buffer is then untouched.
bool GetClipboardBytes(ByteBuffer& bytes);

// The open-file dialog of the host (owned by its main window) with two filters: (description, pattern) and
// "All Files (*.*)". True when the user chose an existing file; the path is then stored. On cancel the path is
// untouched and the result is false.
bool OpenFileDialog(const std::wstring& description, const std::wstring& pattern, const std::wstring& title,
                    std::wstring& path);
// The save-file dialog with the same filters. A name typed without an extension gets the pattern's ("*.pkit"
// gives "pkit"). True when the user chose a name in an existing folder; the path is then stored.
bool SaveFileDialog(const std::wstring& description, const std::wstring& pattern, const std::wstring& title,
                    std::wstring& path);

// UTF-8 to wide: the bytes up to the first NUL; the empty text for null or for bytes that are not valid UTF-8.
MSTR Utf8ToWide(const flatbuffers::String* s);
MSTR Utf8ToWide(const char* s);
MSTR Utf8ToWide(const std::string& s);
// Wide to UTF-8, up to the first NUL; the empty string when the text holds no valid characters (a lone surrogate,
// a value beyond U+10FFFF).
std::string WideToUtf8(const std::wstring& s);
std::string WideToUtf8(const wchar_t* s);
