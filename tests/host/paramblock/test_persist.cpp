// Scene-file round trips, cloning, automatic construction and the legacy block.
#include "chunk_fixture.h"
#include "pb_fixture.h"

#include <orvane/scenefile.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <cstring>

using namespace pbt;

namespace {
Owner* RoundTrip(Owner* o, std::vector<std::uint8_t>* bytesOut = nullptr) {
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(OrvaneSDK::SaveSceneToBytes({o}, bytes, error)) << std::string(error.begin(), error.end());
    if (bytesOut) *bytesOut = bytes;
    OrvaneSDK::SceneLoadResult result;
    const bool ok = OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error);
    EXPECT_TRUE(ok) << std::string(error.begin(), error.end());
    if (!ok || result.roots.empty()) return nullptr;
    auto* loaded = dynamic_cast<Owner*>(result.roots[0]);
    if (loaded) loaded->IncKeepAlive();
    return loaded;
}
}  // namespace

TEST_F(PB, SceneRoundTripKeepsValuesTabsAndControllers) {
    auto* t = NewTarget(L"tgt");
    pb->SetValue(p_float, 0, 3.5f);
    pb->SetValue(p_int, 0, 2);
    pb->SetValue(p_color, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(p_acolor, 0, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    pb->SetValue(p_point2, 0, Point2(5, 6));
    pb->SetValue(p_matrix, 0, RotateXMatrix(0.3f));
    pb->SetValue(p_string, 0, L"\u00e9t\u00e9");
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t));
    pb->SetValue(p_transient, 0, 99.0f);
    const float more[] = {7.0f, 8.0f, 9.0f};
    pb->Append(p_floats, 3, more);
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_floats, 4, c);
    c->keys = {{0, 1.0f}, {10, 2.0f}};
    ReferenceTarget* tt[] = {t, nullptr, t};
    pb->Append(p_targets, 3, tt);
    const MCHAR* names[] = {L"x", L"y"};
    pb->Append(p_strings, 2, names);

    Owner* loaded = RoundTrip(owner);
    ASSERT_NE(loaded, nullptr);
    IParamBlock2* lp = loaded->pblock;
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->GetDesc(), &TheBlockDesc());
    EXPECT_EQ(lp->GetOwner(), loaded);
    EXPECT_FLOAT_EQ(lp->GetFloat(p_float), 3.5f);
    EXPECT_EQ(lp->GetInt(p_int), 2);
    EXPECT_EQ(lp->GetColor(p_color), Color(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(lp->GetAColor(p_acolor), AColor(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(lp->GetPoint2(p_point2), Point2(5, 6));
    EXPECT_TRUE(lp->GetMatrix3(p_matrix).Equals(RotateXMatrix(0.3f)));
    EXPECT_STREQ(lp->GetStr(p_string), L"\u00e9t\u00e9");
    EXPECT_FLOAT_EQ(lp->GetFloat(p_transient), 7.0f);  // not saved: the default
    EXPECT_EQ(lp->Count(p_floats), 5);
    EXPECT_FLOAT_EQ(lp->GetFloat(p_floats, 0, 3), 8.0f);
    auto* lc = dynamic_cast<KeyedFloat*>(lp->GetControllerByID(p_floats, 4));
    ASSERT_NE(lc, nullptr);
    EXPECT_NE(lc, c);
    EXPECT_FLOAT_EQ(lp->GetFloat(p_floats, 5, 4), 1.5f);
    auto* lt = dynamic_cast<Target*>(lp->GetReferenceTarget(p_target));
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->name, L"tgt");
    ASSERT_EQ(lp->Count(p_targets), 3);
    EXPECT_EQ(lp->GetReferenceTarget(p_targets, 0, 0), lt);
    EXPECT_EQ(lp->GetReferenceTarget(p_targets, 0, 1), nullptr);
    EXPECT_EQ(lp->GetReferenceTarget(p_targets, 0, 2), lt);
    EXPECT_EQ(lp->Count(p_strings), 3);
    EXPECT_STREQ(lp->GetStr(p_strings, 0, 2), L"y");

    // Saving the loaded scene gives the same bytes.
    std::vector<std::uint8_t> first, second;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, first, error));
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({loaded}, second, error));
    EXPECT_EQ(first, second);
    loaded->DecKeepAlive();
    loaded->DeleteMe();
}

TEST_F(PB, DamagedBlockDataIsRefusedWhole) {
    pb->Append(p_floats, 2, static_cast<const float*>(nullptr));
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    // Flip every byte in turn within the file; loading must either succeed or refuse, never crash.
    OrvaneSDK::SceneLoadOptions opts;
    opts.verifyChecksum = false;
    int refused = 0;
    for (size_t k = 0; k < bytes.size(); k += 3) {
        std::vector<std::uint8_t> bad = bytes;
        bad[k] ^= 0xA5;
        OrvaneSDK::SceneLoadResult result;
        if (OrvaneSDK::LoadSceneFromBytes(bad.data(), bad.size(), result, error, {}, opts))
            OrvaneSDK::DiscardLoadedScene(result);
        else
            ++refused;
    }
    EXPECT_GT(refused, 0);
    OrvaneSDK::FlushDeferredDeletions();
}

TEST_F(PB, CloneCopiesValuesClonesControllersAndSharesNodesItDoesNotClone) {
    auto* t = NewTarget(L"shared");
    pb->SetValue(p_float, 0, 2.0f);
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t));
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_pcnt, 0, c);
    pb->SetValue(p_pcnt, 0, 0.75f);

    DefaultRemapDir remap;
    auto* copy = static_cast<Owner*>(remap.CloneRef(owner));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    copy->IncKeepAlive();
    IParamBlock2* cp = copy->pblock;
    ASSERT_NE(cp, nullptr);
    EXPECT_NE(cp, pb);
    EXPECT_EQ(cp->GetOwner(), copy);
    EXPECT_FLOAT_EQ(cp->GetFloat(p_float), 2.0f);
    EXPECT_NE(cp->GetControllerByID(p_pcnt), c);
    EXPECT_FLOAT_EQ(cp->GetFloat(p_pcnt), 0.75f);
    // Reference targets are cloned with the block.
    auto* ct = dynamic_cast<Target*>(cp->GetReferenceTarget(p_target));
    ASSERT_NE(ct, nullptr);
    EXPECT_NE(ct, t);
    // Changing the copy leaves the source alone.
    cp->SetValue(p_float, 0, 9.0f);
    EXPECT_FLOAT_EQ(F(p_float), 2.0f);
    copy->DecKeepAlive();
    copy->DeleteMe();
}

TEST_F(PB, AutoConstructionNeedsTheOwnersReference) {
    // The descriptor made the block on reference 0 of the owner and knows it by id.
    EXPECT_EQ(TheOwnerDesc().NumParamBlockDescs(), 1);
    EXPECT_EQ(TheOwnerDesc().GetParamBlockDescByID(0), &TheBlockDesc());
    EXPECT_EQ(owner->GetParamBlockByID(0), pb);
    EXPECT_EQ(pb->NumDependents(), 1);
    // An owner made for loading gets no block.
    Owner* bare = new Owner(true);
    EXPECT_EQ(bare->pblock, nullptr);
    bare->DeleteMe();
}

TEST(LegacyBlock, ValuesControllersAndSubAnims) {
    ParamBlockDescID descs[] = {
        {TYPE_FLOAT, nullptr, TRUE, 0},
        {TYPE_INT, nullptr, FALSE, 1},
        {TYPE_RGBA, nullptr, TRUE, 2},
        {TYPE_BOOL, nullptr, TRUE, 3},
    };
    IParamBlock* lpb = CreateParameterBlock(descs, 4, 2);
    lpb->IncKeepAlive();
    EXPECT_EQ(lpb->SuperClassID(), PARAMETER_BLOCK_CLASS_ID);
    EXPECT_EQ(lpb->NumParams(), 4);
    EXPECT_EQ(lpb->GetVersion(), 2u);
    EXPECT_EQ(lpb->GetParameterType(1), TYPE_INT);
    EXPECT_EQ(lpb->NumSubs(), 3);
    EXPECT_EQ(lpb->AnimNumToParamNum(1), 2);
    EXPECT_EQ(lpb->AnimNumToParamNum(2), 3);
    EXPECT_EQ(lpb->AnimNumToParamNum(3), -1);
    EXPECT_EQ(lpb->GetAnimNum(1), -1);
    EXPECT_EQ(lpb->GetAnimParamControlType(1), CTRL_POINT3_CLASS_ID);

    EXPECT_TRUE(lpb->SetValue(0, 0, 2.5f));
    EXPECT_TRUE(lpb->SetValue(1, 0, 7));
    EXPECT_TRUE(lpb->SetValue(2, 0, Color(1, 0.5f, 0)));
    EXPECT_FALSE(lpb->SetValue(2, 0, 1.0f));
    EXPECT_FALSE(lpb->SetValue(9, 0, 1.0f));
    Interval iv = FOREVER;
    float f = 0;
    int i = 0;
    Color c;
    EXPECT_TRUE(lpb->GetValue(0, 0, f, iv));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_TRUE(lpb->GetValue(1, 0, i, iv));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(lpb->GetValue(1, 0, f, iv));
    EXPECT_FLOAT_EQ(f, 7.0f);
    EXPECT_TRUE(lpb->GetValue(2, 0, c, iv));
    EXPECT_EQ(c, Color(1, 0.5f, 0));

    auto* ctrl = new KeyedFloat;
    EXPECT_TRUE(lpb->SetController(0, ctrl));
    EXPECT_FLOAT_EQ(ctrl->value, 2.5f);
    EXPECT_EQ(lpb->SubAnim(0), ctrl);
    auto* other = new KeyedFloat;
    EXPECT_FALSE(lpb->SetController(1, other));  // not animatable
    other->MaybeAutoDelete();
    ctrl->keys = {{0, 0.0f}, {10, 1.0f}};
    EXPECT_TRUE(lpb->GetValue(0, 5, f, iv));
    EXPECT_FLOAT_EQ(f, 0.5f);
    lpb->DecKeepAlive();
    lpb->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
}

namespace {
// Offsets where the three little-endian integers stand one after another.
std::vector<size_t> FindInts(const std::vector<std::uint8_t>& bytes, std::int32_t a, std::int32_t b, std::int32_t c) {
    std::uint8_t pattern[12];
    const std::int32_t v[3] = {a, b, c};
    std::memcpy(pattern, v, sizeof pattern);
    std::vector<size_t> found;
    for (size_t k = 0; k + sizeof pattern <= bytes.size(); ++k)
        if (std::memcmp(bytes.data() + k, pattern, sizeof pattern) == 0) found.push_back(k);
    return found;
}

bool Loads(std::vector<std::uint8_t> bytes, std::wstring& error) {
    OrvaneSDK::SceneLoadOptions opts;
    opts.verifyChecksum = false;
    OrvaneSDK::SceneLoadResult result;
    const bool ok = OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error, {}, opts);
    if (ok) OrvaneSDK::DiscardLoadedScene(result);
    OrvaneSDK::FlushDeferredDeletions();
    return ok;
}
}  // namespace

// A count of entries is bounded by what the file holds for them: references store nothing in the values chunk,
// but each has its own line in the block's layout; a weak reference has no line there, but its target has one in
// the lists of references of the file's objects, so a count past all of them is refused (a small file cannot make
// a block allocate millions of entries) and a count within them is read.
TEST_F(PB, EntryCountsAreBoundedByTheFile) {
    auto* t = NewTarget(L"tgt");
    ReferenceTarget* tt[] = {t, nullptr, t};
    pb->Append(p_targets, 3, tt);
    const float more[] = {1.0f, 2.0f};
    pb->Append(p_floats, 2, more);
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    ASSERT_TRUE(Loads(bytes, error)) << std::string(error.begin(), error.end());

    const auto refs = FindInts(bytes, p_targets, TYPE_REFTARG_TAB, 3);
    const int floatCount = pb->Count(p_floats);
    const auto floats = FindInts(bytes, p_floats, TYPE_FLOAT_TAB, floatCount);
    const auto weak = FindInts(bytes, p_weak, TYPE_REFTARG, 1);
    ASSERT_EQ(refs.size(), 1u);
    ASSERT_EQ(floats.size(), 1u);
    ASSERT_EQ(weak.size(), 1u);
    struct Row {
        size_t at;
        std::int32_t count;
        bool loads;
    };
    const std::int32_t pastTheFile = static_cast<std::int32_t>(bytes.size() / 4 + 1);
    for (const Row& row : {Row{refs[0], 4, false}, Row{refs[0], 4000000, false}, Row{floats[0], floatCount + 1, false},
                           Row{floats[0], 4000000, false}, Row{weak[0], 2, true}, Row{weak[0], pastTheFile, false},
                           Row{weak[0], 4000000, false}}) {
        SCOPED_TRACE(row.count);
        std::vector<std::uint8_t> bad = bytes;
        std::memcpy(bad.data() + row.at + 8, &row.count, sizeof row.count);
        EXPECT_EQ(Loads(bad, error), row.loads);
    }
}

// A reference the block drops on loading (its layout line names an entry the parameter does not have) links
// nothing: an object held only through it belongs to nothing, and the file is refused whole instead of leaving
// that object behind.
TEST_F(PB, AnObjectHeldOnlyThroughADroppedReferenceIsRefused) {
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(NewTarget(L"tgt")));
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    const auto line = FindInts(bytes, p_target, 0, 1);  // (parameter, entry, value reference)
    ASSERT_EQ(line.size(), 1u);
    const std::int32_t missing = 5;
    std::memcpy(bytes.data() + line[0] + 4, &missing, sizeof missing);
    EXPECT_FALSE(Loads(bytes, error));
    EXPECT_NE(error.find(L"belongs to nothing"), std::wstring::npos) << OrvaneSDK::Script::ToUtf8(error);
}

// Values read into a block that is already built (chunks without the block's header) land in its entries and leave
// the entries' controllers and references as they are.
TEST_F(PB, ValuesLoadedWithoutAHeaderKeepTheEntriesLinks) {
    auto* c = new KeyedFloat;
    ASSERT_TRUE(pb->SetControllerByID(p_float, 0, c, TRUE));
    auto* t = NewTarget(L"tgt");
    ASSERT_TRUE(pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t)));
    ASSERT_TRUE(pb->SetValue(p_int, 0, 7));

    IOResult saved = IO_ERROR;
    std::vector<chunktest::Chunk> chunks = chunktest::SaveChunks(pb, &saved);
    ASSERT_EQ(saved, IO_OK);
    const size_t before = chunks.size();
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const chunktest::Chunk& ch) { return ch.id == 0x0001; }),
                 chunks.end());
    ASSERT_EQ(chunks.size() + 1, before);  // the header was there

    ASSERT_TRUE(pb->SetValue(p_int, 0, 3));
    EXPECT_EQ(chunktest::LoadChunks(pb, chunks), IO_OK);
    EXPECT_EQ(pb->GetInt(p_int, 0), 7);
    EXPECT_EQ(pb->GetControllerByID(p_float), c);
    EXPECT_EQ(pb->GetReferenceTarget(p_target), t);
}
