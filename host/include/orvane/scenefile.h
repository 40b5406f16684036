// Scene files: every reference target reachable from a list of roots, with its class, its references (by number
// in the file's object table) and the chunks its Save wrote, plus host chunks (the node tree ...).
//
// Loading creates every object through the class directory with Create(TRUE), runs its Load on its own chunks,
// links all references, hands the host chunks to the caller, then runs the post-load callbacks. A file that fails
// any check is refused whole with a message; nothing of it reaches the caller. Saving writes a temporary file and
// renames it over the target only when everything was written.
#pragma once

#include <orvane/iosave.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OrvaneSDK {

// Writes the host's own chunks (inside the file's host section). Answer false (with a message) to fail the save.
using HostChunkWriter = std::function<bool(ISave& isave, std::wstring& error)>;
// Reads the host's own chunks, once every object is created, loaded and linked (ILoad::GetAddr works). Answer
// false (with a message) to refuse the file.
using HostChunkReader = std::function<bool(ILoad& iload, std::wstring& error)>;

struct SceneLoadResult {
    std::vector<ReferenceTarget*> roots;    // in the order they were saved
    std::vector<ReferenceTarget*> objects;  // every object of the file, in file order
    ULONG version = 0;
};

struct SceneLoadOptions {
    // Check the stored checksum of the file body (turned off only to let a fuzzer reach the parser).
    bool verifyChecksum = true;
};

// The file as bytes. Answers false with a message when an object's Save fails.
bool SaveSceneToBytes(const std::vector<ReferenceTarget*>& roots, std::vector<std::uint8_t>& bytes,
                      std::wstring& error, const HostChunkWriter& hostChunks = {});
// Writes the file (through a temporary file renamed over path). False with a message on any failure.
bool SaveSceneFile(const std::wstring& path, const std::vector<ReferenceTarget*>& roots, std::wstring& error,
                   const HostChunkWriter& hostChunks = {});

bool LoadSceneFromBytes(const std::uint8_t* data, size_t size, SceneLoadResult& result, std::wstring& error,
                        const HostChunkReader& hostChunks = {}, const SceneLoadOptions& options = {});
bool LoadSceneFile(const std::wstring& path, SceneLoadResult& result, std::wstring& error,
                   const HostChunkReader& hostChunks = {});
// The header of a scene file (headSize bytes of its start) against the file's whole size: false with a message when
// it is not a scene file, of another format version, or the body length it gives does not match.
bool CheckSceneHeader(const std::uint8_t* head, size_t headSize, std::uint64_t fileSize, std::wstring& error);
// A scene file's bytes, read whole only once its header matches its size (a file of any size that is not the
// scene its header describes is refused without reading it), and only when it is no larger than the host reads
// (kMaxSceneFileBytes of orvane/hostfile.h; a larger one is refused before it is read). False with a message.
bool ReadSceneFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error);

// While a HostChunkReader runs: the super classes the file gives its objects (those they were created by), by object
// number, so that a reader need not ask each object. Null for an ILoad that is not a scene file's.
const std::vector<SClass_ID>* FileSuperClasses(ILoad& iload);

// While objects load from a scene file: takes n from the entries the file can give targets to without storing them
// in the loading object's own data (a block's weak references, restored through their owner's indirect references,
// and owner-held references): every such entry takes a line of some object's reference or indirect-reference list,
// so the entries taken over a whole load never exceed the lines the file holds. False (nothing taken) when fewer
// are left; true for an ILoad that is not a scene file's (it bounds such entries itself).
bool TakeLinkedEntries(ILoad& iload, size_t n);

// The checksum a scene file's header keeps of its body: CRC-32 (IEEE 802.3, as zlib's crc32) of size bytes.
std::uint32_t SceneChecksum(const std::uint8_t* data, size_t size);

// Deletes the objects of a loaded scene that nothing else holds (the caller decided not to keep them).
void DiscardLoadedScene(SceneLoadResult& result);

}  // namespace OrvaneSDK
