#include "euler_fixture.h"

#include <orvane/euler.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>


#include <cmath>

namespace eulertest {

// ================================================================ fixture
void Fixture::SetUp()
{
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    AnimateOff();
    ILockedTrackImp::SetLockOverride(false);
    GetCOREInterface()->SetRefCoordSys(COORDS_LOCAL);
    GetCOREInterface()->SetKeyReferenceSwitch(FALSE);
}

void Fixture::TearDown()
{
    AnimateOff();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    for (ReferenceTarget* t : kept)
        t->DecKeepAlive();
    kept.clear();
    OrvaneSDK::ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

INode* Fixture::MakeNode(const MCHAR* name)
{
    auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    n->SetName(name);
    return n;
}

// ================================================================ evaluation
float F(Control* c, TimeValue t, Interval* valid)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    if (valid)
        *valid = iv;
    return v;
}

Quat Q(Control* c, TimeValue t, Interval* valid)
{
    Quat v;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    if (valid)
        *valid = iv;
    return v;
}

Matrix3 M(Control* c, TimeValue t, const Matrix3& parent, Interval* valid)
{
    Matrix3 m = parent;
    Interval iv = FOREVER;
    c->GetValue(t, &m, iv, CTRL_RELATIVE);
    if (valid)
        *valid = iv;
    return m;
}

void SetF(Control* c, TimeValue t, float v, GetSetMethod m) { c->SetValue(t, &v, 1, m); }

void KeyF(Control* c, TimeValue t, float v)
{
    OrvaneSDK::AnimateScope on(true);
    SetF(c, t, v);
}

bool SameRot(const Quat& a, const Quat& b, float eps) { return std::fabs(DotProd(Normalize(a), Normalize(b))) >= 1.0f - eps; }
bool Near(const Point3& a, const Point3& b, float eps) { return Length(a - b) <= eps; }
bool NearM(const Matrix3& a, const Matrix3& b, float eps)
{
    for (int r = 0; r < 4; ++r)
        if (!Near(a[r], b[r], eps))
            return false;
    return true;
}

Matrix3 Rot(int axis, float angle)
{
    return axis == 0 ? RotateXMatrix(angle) : axis == 1 ? RotateYMatrix(angle) : RotateZMatrix(angle);
}

// ================================================================ listener
Listener::Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
Listener::~Listener() { DeleteAllRefsFromMe(); }

RefResult Listener::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL)
{
    heard.push_back(message);
    return REF_SUCCEED;
}

int Listener::Count(RefMessage msg) const
{
    int n = 0;
    for (RefMessage m : heard)
        n += m == msg ? 1 : 0;
    return n;
}

// ================================================================ chunks in memory
const Chunk* Chunk::Find(USHORT cid) const { return FindChunk(children, cid); }
Chunk* Chunk::Find(USHORT cid) { return FindChunk(children, cid); }

const Chunk* FindChunk(const std::vector<Chunk>& chunks, USHORT id)
{
    for (const Chunk& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

Chunk* FindChunk(std::vector<Chunk>& chunks, USHORT id)
{
    for (Chunk& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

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
        if (open.empty())
            return IO_ERROR;
        const auto* b = static_cast<const std::uint8_t*>(buf);
        open.back()->data.insert(open.back()->data.end(), b, b + nbytes);
        if (nwrit)
            *nwrit = nbytes;
        return IO_OK;
    }
    IOResult WriteWString(const wchar_t*) override { return IO_ERROR; }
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
    explicit MemLoad(const std::vector<Chunk>& chunks) { levels.push_back({&chunks, -1, 0}); }
    IOResult OpenChunk() override
    {
        Level& l = levels.back();
        if (l.current >= 0 && !l.closed)
            return IO_ERROR;
        const std::vector<Chunk>* list = l.list;
        if (l.current + 1 >= static_cast<int>(list->size()))
            return IO_END;
        ++l.current;
        l.closed = false;
        const Chunk& c = (*list)[static_cast<size_t>(l.current)];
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
        levels.back().closed = true;
        return IO_OK;
    }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override
    {
        if (levels.size() < 2)
            return IO_ERROR;
        Level& l = levels.back();
        const std::vector<std::uint8_t>& d = l.chunk->data;
        const size_t left = d.size() - l.pos;
        const size_t n = std::min<size_t>(left, nbytes);
        std::memcpy(buf, d.data() + l.pos, n);
        l.pos += n;
        if (nread)
            *nread = static_cast<ULONG>(n);
        return n == nbytes ? IO_OK : IO_ERROR;
    }
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    struct Level {
        const std::vector<Chunk>* list;
        int current;
        size_t pos;
        const Chunk* chunk = nullptr;
        bool closed = true;
    };
    std::vector<Level> levels;
};

}  // namespace

std::vector<Chunk> SaveChunks(ReferenceMaker* obj, IOResult* result)
{
    MemSave save;
    const IOResult r = obj->Save(&save);
    if (result)
        *result = r;
    EXPECT_TRUE(save.open.empty()) << "a chunk was left open";
    return save.top;
}

IOResult LoadChunks(ReferenceMaker* obj, const std::vector<Chunk>& chunks)
{
    MemLoad load(chunks);
    return obj->Load(&load);
}

// ================================================================ scene files
void ExpectSceneRoundTrip()
{
    std::vector<std::uint8_t> first, second;
    MSTR error;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(first, &error)) << std::string(error.begin(), error.end());
    ASSERT_TRUE(GetCOREInterface()->LoadSceneFromBytes(first, &error)) << std::string(error.begin(), error.end());
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(second, &error));
    EXPECT_EQ(first, second);
}

void FixSceneChecksum(std::vector<std::uint8_t>& bytes)
{
    constexpr size_t kHeader = 32;
    ASSERT_GT(bytes.size(), kHeader);
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = kHeader; i < bytes.size(); ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    std::memcpy(bytes.data() + 24, &crc, sizeof(crc));
}

bool PatchBytes(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& from,
                const std::vector<std::uint8_t>& to)
{
    if (from.size() != to.size() || from.empty() || bytes.size() < from.size())
        return false;
    for (size_t i = 0; i + from.size() <= bytes.size(); ++i) {
        if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i))) {
            std::copy(to.begin(), to.end(), bytes.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

}  // namespace eulertest
