// Files as the host reads and writes them: whole files replaced in one step, and file names carried between host
// strings and the file system without loss.
//
// File names: the file system's names are bytes, host strings are wide. Names are decoded as UTF-8; a byte that is
// not part of valid UTF-8 (0x80 to 0xFF) comes through as the code point U+DC00 + byte (U+DC80 to U+DCFF) and is
// encoded back to that same byte, so every name the file system has can be read, kept in a string and given back
// unchanged.
//
// Paths: one rule for every reader and writer of the host and the plug-in. A backslash is a directory separator,
// as in the paths scripts build (@"dir\file.ini", GetINIPath): NativeFilePath turns it into "/" and encodes
// the name. Everything that opens a file by a host path goes through it (through the functions below).
//
// WriteFileReplacing writes the bytes to a temporary file beside the target (a short name of its own, so that a
// target whose name takes all the room a name may have is written too), flushes it to disk and renames it over the
// target. On any failure (no room, a size limit, no right, a missing folder) the old file is left byte for byte as
// it was, no temporary file is left behind, and error holds the reason the system gave. A new file gets the usual
// mode for new files; a replaced file keeps its mode. A symbolic link is written through: the file it leads to is
// replaced (or made, when the link leads to no file yet) and the link stays. A file whose mode lets nobody write it
// (0444) is refused ("NAME: the file is read-only") for every user, root too, and stays as it was.
// When no file can be made in the folder, an existing file the user may write is written in place, but only once
// room for the whole new content is reserved (the old content is untouched until then). A device or a named pipe
// given as the target is written as it is (a pipe only while a program reads it; otherwise the write fails at once).
//
// Read, change and write back (an ini file): FileUpdateLock holds an advisory lock for the whole update, so that two
// processes changing one file take turns instead of each writing back what it read before the other's write.
//
// Readers take plain files only: a folder, a named pipe, a socket or a device is refused before it is opened for
// reading, so a pipe nobody writes to cannot block the program.
//
// Readers bound the size: each file reader names the largest file it takes (the limits below), and a larger file is
// refused from the size of the opened file before a byte of it is read ("NAME: the file is N bytes long, more than
// the M bytes this reader takes"); nothing is read or changed. A file that grows past the limit while it is read is
// refused the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OrvaneSDK {

std::wstring DecodeFileName(const std::string& native);
std::string EncodeFileName(const std::wstring& name);
// The path as the file system takes it: backslashes read as "/", then EncodeFileName. Empty for a name no file can
// have (empty, a null character, a lone surrogate that stands for no byte).
std::string NativeFilePath(const std::wstring& path);

// False with error set ("NAME: reason") when the file could not be written whole.
bool WriteFileReplacing(const std::wstring& path, const void* data, std::size_t size, std::wstring& error);

// The largest files the readers take, in bytes.
// FlatBuffers files (pose kits .pkit, rig templates .rig, animations and poses .anim/.pose): the FlatBuffers
// verifier takes buffers smaller than 2^31 - 1 bytes (FLATBUFFERS_MAX_BUFFER_SIZE), so 2^31 - 2 is the largest.
inline constexpr std::uint64_t kMaxFlatBufferFileBytes = (std::uint64_t{1} << 31) - 2;
// Scripts (fileIn, the files orvane runs): 16 MiB. A script is held as wide text and parsed whole into a syntax
// tree before it runs, which takes some 250 bytes of memory per byte of a script of short statements (6 MB of
// "x = 1" lines take 1.4 GB): 16 MiB stays within about 4 GB, and a script written or generated for a scene is far
// smaller.
inline constexpr std::uint64_t kMaxScriptFileBytes = std::uint64_t{16} << 20;
// Scene files: 2 GiB. A scene is read whole and its objects are built beside the bytes; the objects section, which
// holds nearly all of a scene, cannot pass 2 GiB in the file format (31-bit chunk lengths).
inline constexpr std::uint64_t kMaxSceneFileBytes = std::uint64_t{2} << 30;

// The whole file. False with error set ("NAME: reason") when it cannot be read, is not a plain file or is larger
// than maxSize bytes (then nothing is read).
bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error,
                   std::uint64_t maxSize = UINT64_MAX);
// The first count bytes of the file (fewer when it is shorter) and its whole size: for readers that check a header
// before reading the rest. False with error set as ReadWholeFile.
bool ReadFileStart(const std::wstring& path, std::size_t count, std::vector<std::uint8_t>& bytes,
                   std::uint64_t& size, std::wstring& error);
// True when the path names a plain file (after following links), with its size in size when given; otherwise false
// with error set ("NAME: reason", "NAME: not a plain file"). For readers that bound the size before reading.
bool CheckPlainFile(const std::wstring& path, std::wstring& error, std::uint64_t* size = nullptr);

// An advisory lock (flock) for one read-change-write of a file, held until the object goes. It is taken on the
// folder the file is in (after following links), since every write replaces the file itself; other processes
// that take it for a file of the same folder wait. Where no lock can be had (a folder that cannot be opened, a file
// system without locks) the update goes on without one. Not for nesting: one lock per process at a time.
class FileUpdateLock {
public:
    explicit FileUpdateLock(const std::wstring& path);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace OrvaneSDK
