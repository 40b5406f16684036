// The control shape's interpolation block (a legacy parameter block: steps, optimize, adaptive, each read as a float)
// takes only float controllers from a scene file: any other kind on one of its parameters refuses the file whole,
// naming the block and the reference. Its parameters are no sub-animatables, so the table over every class
// (subcontroller_slots.h) does not reach them.
#include "controlshape_fixture.h"

#include "subcontroller_slots.h"

#include "registry.h"

namespace {

using ControlShapeSlots = cstest::Fixture;

TEST_F(ControlShapeSlots, TheInterpolationBlockTakesOnlyFloatControllersFromAFile)
{
    ReferenceTarget* shape = subslots::Make(GetControlShapeDesc());
    ASSERT_NE(shape, nullptr);
    testsupport::Keep keepShape(shape);
    auto* block = dynamic_cast<IParamBlock*>(shape->GetReference(0));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->NumParams(), 3);

    std::vector<ReferenceTarget*> roots = {shape};
    std::vector<std::unique_ptr<testsupport::Keep>> keep;
    for (const subslots::Kind& kind : subslots::Kinds()) {
        roots.push_back(kind.make());
        keep.push_back(std::make_unique<testsupport::Keep>(roots.back()));
    }
    scenebytes::Bytes good;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes(roots, good, error)) << subslots::Text(error);
    const std::vector<int> numbers = subslots::RootNumbers(good);
    ASSERT_EQ(numbers.size(), roots.size());
    const auto records = scenebytes::Objects(good);
    const int blockNo = static_cast<int>(scenebytes::U32(good, records[size_t(numbers[0])].refsAt));
    ASSERT_EQ(records[size_t(blockNo)].superClass, PARAMETER_BLOCK_CLASS_ID);

    for (int param = 0; param < 3; ++param) {
        for (size_t n = 0; n < subslots::Kinds().size(); ++n) {
            const subslots::Kind& kind = subslots::Kinds()[n];
            SCOPED_TRACE("parameter " + std::to_string(param) + " on a " + kind.name);
            scenebytes::Bytes bytes = good;
            ASSERT_TRUE(scenebytes::SetLink(bytes, records[size_t(blockNo)], param, numbers[n + 1]));
            scenebytes::Reseal(bytes);
            OrvaneSDK::SceneLoadResult loaded;
            const bool ok = OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error);
            const bool isFloat = std::string(kind.name) == "float controller";
            EXPECT_EQ(ok, isFloat) << subslots::Text(error);
            if (ok) {
                subslots::Evaluate(loaded.objects[size_t(blockNo)]);
                OrvaneSDK::DiscardLoadedScene(loaded);
            } else {
                EXPECT_NE(error.find(L"object " + std::to_wstring(blockNo) + L" \"ParamBlock\" cannot hold object " +
                                     std::to_wstring(numbers[n + 1])),
                          std::wstring::npos)
                    << subslots::Text(error);
                EXPECT_NE(error.find(L"in its reference " + std::to_wstring(param) +
                                     L" (it takes a float controller there)"),
                          std::wstring::npos)
                    << subslots::Text(error);
            }
        }
    }
}

}  // namespace
