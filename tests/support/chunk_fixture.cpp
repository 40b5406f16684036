/*
 * Records what an object's Save writes as a tree of Chunk values, and plays such a tree back to an
 * object's Load. MemSave keeps a stack of open chunks, so bytes and nested chunks land in the
 * innermost one. MemLoad keeps a matching stack of levels, each with its own place among the
 * sibling chunks and in the bytes. Narrow strings and reference ids have no support here: the
 * string calls answer IO_ERROR and GetRefID answers -1.
 */
#include "chunk_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace chunktest {
namespace {

class MemSave : public ISave {
public:
    void BeginChunk(USHORT id) override
    {
        std::vector<Chunk>& into = open.empty() ? top : open.back()->children;
        into.push_back(Chunk{id, {}, {}});
        open.push_back(&into.back());
    }
    void EndChunk() override
    {
        if (!open.empty())
            open.pop_back();
    }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override
    {
        // Bytes belong to a chunk, so a write outside any chunk fails and stores nothing.
        if (open.empty())
            return IO_ERROR;
        const auto* b = static_cast<const std::uint8_t*>(buf);
        open.back()->data.insert(open.back()->data.end(), b, b + nbytes);
        if (nwrit)
            *nwrit = nbytes;
        return IO_OK;
    }
    IOResult WriteWString(const wchar_t* s) override
    {
        // No terminator is stored, since the reader takes the length from the chunk's size: L"ab"
        // becomes 2 * sizeof(wchar_t) bytes. A null pointer is written as an empty string.
        const size_t n = std::wcslen(s ? s : L"");
        return Write(s ? s : L"", static_cast<ULONG>(n * sizeof(wchar_t)), nullptr);
    }
    IOResult WriteWString(const char*) override { return IO_ERROR; }
    IOResult WriteCString(const char*) override { return IO_ERROR; }
    IOResult WriteCString(const wchar_t*) override { return IO_ERROR; }
    int GetRefID(void*) override { return -1; }

    // The open chunks are always one chain (each the last child of the one before), and new chunks only go into
    // the innermost: no vector holding an open chunk ever grows, so the pointers stay valid.
    std::vector<Chunk> top;
    std::vector<Chunk*> open;
};

class MemLoad : public ILoad {
public:
    // Only a pointer to the list is kept, so the chunks must outlive the loader. The bottom level
    // has no chunk of its own.
    explicit MemLoad(const std::vector<Chunk>& chunks) { levels.push_back({&chunks, -1, 0}); }
    IOResult OpenChunk() override
    {
        Level& l = levels.back();
        // The place starts at -1: with two siblings the opens reach index 0, then 1, and a third
        // answers IO_END without moving.
        if (l.current + 1 >= static_cast<int>(l.list->size()))
            return IO_END;
        ++l.current;
        const Chunk& c = (*l.list)[static_cast<size_t>(l.current)];
        // The push may move the levels, so l must not be used after it; c stays valid because it
        // lies in the tree. The parent's place was advanced already, so after CloseChunk the next
        // open goes on to the following sibling.
        levels.push_back({&c.children, -1, 0, &c});
        return IO_OK;
    }
    USHORT CurChunkID() override { return levels.size() > 1 ? levels.back().chunk->id : 0; }
    ULONG CurChunkLength() override
    {
        return levels.size() > 1 ? static_cast<ULONG>(levels.back().chunk->data.size()) : 0;
    }
    IOResult CloseChunk() override
    {
        if (levels.size() < 2)
            return IO_ERROR;
        levels.pop_back();
        return IO_OK;
    }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override
    {
        if (levels.size() < 2)
            return IO_ERROR;
        Level& l = levels.back();
        const std::vector<std::uint8_t>& d = l.chunk->data;
        const size_t n = std::min<size_t>(d.size() - l.pos, nbytes);
        std::memcpy(buf, d.data() + l.pos, n);
        l.pos += n;
        if (nread)
            *nread = static_cast<ULONG>(n);
        // A short read still hands over what is left: asking for 4 bytes with 3 remaining copies
        // 3, reports 3 and answers IO_ERROR.
        return n == nbytes ? IO_OK : IO_ERROR;
    }
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr& s) override
    {
        if (levels.size() < 2)
            return IO_ERROR;
        // Takes the whole data from its start, whatever Read has consumed, and leaves the read
        // position alone. The division drops a trailing partial character.
        const std::vector<std::uint8_t>& d = levels.back().chunk->data;
        std::wstring w(d.size() / sizeof(wchar_t), L'\0');
        if (!w.empty())
            std::memcpy(w.data(), d.data(), w.size() * sizeof(wchar_t));
        s = w.c_str();
        return IO_OK;
    }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    // The list and current index walk the children, while pos counts the bytes already read from
    // chunk, the owner of that list.
    struct Level {
        const std::vector<Chunk>* list;
        int current;
        size_t pos;
        const Chunk* chunk = nullptr;
    };
    std::vector<Level> levels;
};

// The first chunk in `chunks` (const or not) with the id, or null.
template <class Chunks>
auto FindIn(Chunks& chunks, USHORT id) -> decltype(&chunks.front())
{
    for (auto& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

}  // namespace

const Chunk* Chunk::Find(USHORT cid) const { return FindIn(children, cid); }
Chunk* Chunk::Find(USHORT cid) { return FindIn(children, cid); }

std::vector<Chunk> SaveChunks(ReferenceMaker* obj, IOResult* result)
{
    MemSave save;
    const IOResult r = obj->Save(&save);
    if (result)
        *result = r;
    // A failed expectation marks the test but does not stop it, so the tree is returned either
    // way.
    EXPECT_TRUE(save.open.empty()) << "a chunk was left open";
    return save.top;
}

IOResult LoadChunks(ReferenceMaker* obj, const std::vector<Chunk>& chunks)
{
    MemLoad load(chunks);
    return obj->Load(&load);
}

Chunk StringChunk(USHORT id, const std::wstring& s)
{
    Chunk c;
    c.id = id;
    c.data.resize(s.size() * sizeof(wchar_t));
    if (!c.data.empty())  // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(c.data.data(), s.data(), c.data.size());
    return c;
}

}  // namespace chunktest
