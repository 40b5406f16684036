/*
 * Builds an owner whose parameter block covers the value types the frame tests need, keeps it
 * alive for one test, and supplies a scratch folder. Both descriptors are function-local statics
 * made on first use, and the block's descriptor is built on the class's.
 */
#include "frame_fixture.h"

#include <orvane/math.h>

#include <cstdlib>
#include <unistd.h>

namespace frametest {
namespace {

ClassDesc2& TheOwnerDesc()
{
    static blocktest::TestClassDesc<Owner> d(L"FrameTestOwner", REF_TARGET_CLASS_ID, kOwnerID);
    return d;
}

ParamBlockDesc2& TheBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, &TheOwnerDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Param(p_zero, L"zero", TYPE_FLOAT, 0).Default(0.0f)
            .Param(p_int, L"count", TYPE_INT, 0).Default(3)
            .Param(p_bool, L"enabled", TYPE_BOOL, 0).Default(FALSE)
            .Param(p_index, L"axis", TYPE_INDEX, 0).Default(2)
            .Param(p_angle, L"twist", TYPE_ANGLE, 0).Default(0.0f)
            .Param(p_amount, L"amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.5f)
            .Param(p_pcnt, L"blend", TYPE_PCNT_FRAC, 0).Default(0.5f)
            .Param(p_world, L"size", TYPE_WORLD, 0).Default(20.0f)
            .Param(p_color, L"wire", TYPE_RGBA, 0).Default(Color(1.0f, 0.0f, 0.0f))
            .Param(p_point, L"offset", TYPE_POINT3, 0).Default(Point3(1.0f, 2.0f, 3.0f))
            .Param(p_name, L"label", TYPE_STRING, 0).Default(L"hello")
            .Param(p_matrix, L"gizmo", TYPE_MATRIX3, 0)
            .Param(p_weights, L"weights", TYPE_FLOAT_TAB, 0).TabSizeVariable(2).Default(1.0f)
            .Param(p_start, L"start", TYPE_TIMEVALUE, 0).Default(160)
            .Param(p_tint, L"tint", TYPE_FRGBA, 0).Default(AColor(0.0f, 1.0f, 0.0f, 0.5f))
            .Param(p_file, L"path", TYPE_FILENAME, 0).Default(L""));
    return desc;
}

}  // namespace

Owner::Owner()
{
    // Called for its effect: the block descriptor must exist before MakeAutoParamBlocks can make a
    // block from it.
    TheBlockDesc();
    TheOwnerDesc().MakeAutoParamBlocks(this);
}

void WithBlock::SetUp()
{
    owner = new Owner;
    // Balanced by DecKeepAlive in TearDown, which has to come before DeleteMe.
    owner->IncKeepAlive();
    pb = owner->pblock;
    ASSERT_NE(pb, nullptr);
}

void WithBlock::TearDown()
{
    // Comes first, while the owner that held changes may concern still exists.
    theHold.Reset();
    owner->DecKeepAlive();
    owner->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
}

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, hence the local writable string. On
    // failure dir stays empty, and the destructor then removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrik-frame-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        dir = pattern;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

}  // namespace frametest
