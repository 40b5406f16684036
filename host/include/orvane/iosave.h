// Chunked reading and writing of scene data: what an object's Save writes and its Load reads.
//
// A chunk has a 16-bit id and a length the host keeps; chunks nest. A chunk holds either raw data or other chunks,
// never both. Numbers are written little-endian as the caller hands them.
#pragma once

#include <orvane/ref.h>

#include <string>

class ILoad;

// Runs after a scene has been loaded and every reference linked. The callback owns itself: the host calls proc
// once and never deletes it (a callback that wants to go deletes itself in proc).
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void proc(ILoad* iload) = 0;
    // 0 runs first, 10 last; equal priorities run in registration order.
    virtual int Priority() { return 5; }
};

class ISave {
public:
    virtual ~ISave() = default;
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
    // A string chunk body: UTF-16 little-endian with a terminating zero (wide) or UTF-8 with a zero (narrow).
    virtual IOResult WriteWString(const wchar_t* str) = 0;
    virtual IOResult WriteWString(const char* str) = 0;
    virtual IOResult WriteCString(const char* str) = 0;
    virtual IOResult WriteCString(const wchar_t* str) = 0;
    // The number of the object in this file's table (-1 for null or an object that is not saved).
    virtual int GetRefID(void* ptr) = 0;
    // The file format version being written (0: the current one).
    virtual ULONG GetSavingVersion() { return 0; }
};

class ILoad {
public:
    virtual ~ILoad() = default;
    // Enters the next chunk inside the current one: IO_OK, IO_END when there is none, IO_ERROR when damaged.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    // Bytes of data in the current chunk (0 for a chunk of chunks).
    virtual ULONG CurChunkLength() = 0;
    // Leaves the current chunk, passing over what was not read.
    virtual IOResult CloseChunk() = 0;
    // Reads nbytes of the current chunk's data; IO_ERROR (and *nread < nbytes) when the data ends first.
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    // Reads a string written with WriteWString/WriteCString; the buffer form stays valid until the next call.
    virtual IOResult ReadWStringChunk(wchar_t*& buf) = 0;
    virtual IOResult ReadWStringChunk(WStr& str) = 0;
    virtual IOResult ReadCStringChunk(char*& buf) = 0;
    virtual IOResult ReadCStringChunk(std::string& str) = 0;
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
    // The object saved under refID (valid once every object is created), or null.
    virtual void* GetAddr(int refID) = 0;
    // Sets *patchThis to the object saved under refID once every object is created.
    virtual void RecordBackpatch(int refID, void** patchThis) = 0;
    // The format version of the file being read.
    virtual ULONG GetFileSaveVersion() { return 0; }
};
