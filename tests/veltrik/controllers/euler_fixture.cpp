/*
 * Supports tests that evaluate controllers directly, listen to their messages and alter their
 * saved data. Controllers a test creates are held by a keep-alive count until teardown, while
 * nodes belong to the scene and go with its reset. A test that damages a scene file patches the
 * bytes first and then recomputes the checksum before loading.
 */
#include "euler_fixture.h"

#include "control_value.h"

#include <orvane/euler.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>


#include <cmath>

namespace eulertest {

// ================================================================ fixture
void Fixture::SetUp()
{
    // Animate mode, the lock override, the coordinate system and the key reference switch are
    // global, so an earlier test could have left them changed.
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
    // Each entry matches one IncKeepAlive made in Keep, so a pointer kept twice is also released
    // twice.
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
float F(Control* c, TimeValue t, Interval* valid) { return AbsValue<float>(c, t, valid); }

Quat Q(Control* c, TimeValue t, Interval* valid) { return AbsValue<Quat>(c, t, valid); }

Matrix3 M(Control* c, TimeValue t, const Matrix3& parent, Interval* valid)
{
    // The matrix goes in holding the parent's transform and comes out holding the result, which is
    // why it is seeded before the relative GetValue.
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
    // The scope keeps animate mode on just for this write, so the value becomes a key at t.
    OrvaneSDK::AnimateScope on(true);
    SetF(c, t, v);
}

// A quaternion and its negative describe the same rotation, hence the absolute dot product. The
// dot is the cosine of half the angle between the two: with eps 1e-5 it must reach 0.99999, which
// allows about 0.009 radians, or half a degree.
bool SameRot(const Quat& a, const Quat& b, float eps) { return std::fabs(DotProd(Normalize(a), Normalize(b))) >= 1.0f - eps; }
bool Near(const Point3& a, const Point3& b, float eps) { return Length(a - b) <= eps; }
bool NearM(const Matrix3& a, const Matrix3& b, float eps)
{
    // The fourth row is the translation, so one eps bounds both the axis rows and the position.
    for (int r = 0; r < 4; ++r)
        if (!Near(a[r], b[r], eps))
            return false;
    return true;
}

Matrix3 Rot(int axis, float angle)
{
    // An axis other than 0 or 1 gives a rotation about Z.
    return axis == 0 ? RotateXMatrix(angle) : axis == 1 ? RotateYMatrix(angle) : RotateZMatrix(angle);
}

// ================================================================ listener
Listener::Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
// The reference has to go while this class's overrides still exist; a base destructor could no
// longer reach SetReference here.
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
const Chunk* FindChunk(const std::vector<Chunk>& chunks, USHORT id)
{
    // Looks at the given level only, not inside nested chunks, and returns the first match. The
    // pointer is into the vector and lasts only until that is resized.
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
    // The sum covers the bytes from offset 32 on and is stored in the four bytes at 24, inside the
    // header, so storing it does not change what was summed.
    constexpr size_t kHeader = 32;
    ASSERT_GT(bytes.size(), kHeader);
    std::uint32_t table[256];
    // Builds the table of the reflected CRC-32. For i = 128 seven shifts bring c to 1 and the
    // eighth step yields 0xEDB88320, so that is table[128].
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
    // Equal lengths keep every later offset in the file unchanged; an empty pattern would match at
    // once and change nothing, so it counts as not found.
    if (from.size() != to.size() || from.empty() || bytes.size() < from.size())
        return false;
    // With 10 bytes and a pattern of 4, the last start tried is 6. The checksum is left as it was,
    // so FixSceneChecksum must follow a change to the body.
    for (size_t i = 0; i + from.size() <= bytes.size(); ++i) {
        if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i))) {
            std::copy(to.begin(), to.end(), bytes.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

}  // namespace eulertest
