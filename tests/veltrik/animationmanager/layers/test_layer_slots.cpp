// Layer controllers in scene files: a layer's controller is of the layer controller's own kind and a local weight is
// a float track; a file that links any other kind there is refused whole, naming the object and the reference. A
// new layer controller has no layers (they come from its set), so the table over every class (subcontroller_slots.h)
// checks these on controllers made over a set of three layers with local weights.
#include "layers_fixture.h"

#include "subcontroller_slots.h"

using namespace layertest;

namespace {

using LayerSlots = SceneTest;

TEST_F(LayerSlots, LayersAndLocalWeightsTakeOnlyTheirKindFromAFile)
{
    using Create = Control* (*)(AnimationLayers*, AnimLayersLocalWeights*, Control*);
    const struct {
        const char* name;
        Create create;
    } kinds[] = {
        {"Float Layers", &CreateFloatLayers},
        {"Position Layers", &CreatePositionLayers},
        {"Rotation Layers", &CreateRotationLayers},
        {"Scale Layers", &CreateScaleLayers},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const Create create = k.create;
        const subslots::Maker make = [create]() -> ReferenceTarget* {
            auto* set = new AnimationLayers(FALSE);
            OrvaneSDK::KeepAliveRef keepSet(set);
            set->AddAdjustmentLayer(L"", -1);
            set->AddAdjustmentLayer(L"", -1);
            auto* weights = new AnimLayersLocalWeights(set);
            OrvaneSDK::KeepAliveRef keepWeights(weights);
            weights->SyncLayerCount(false);
            return create(set, weights, nullptr);
        };
        // Its three layers (the local weights it references are checked on their own below).
        EXPECT_EQ(subslots::CheckObject(k.name, make), 3);
    }
    const subslots::Maker makeWeights = []() -> ReferenceTarget* {
        auto* set = new AnimationLayers(FALSE);
        OrvaneSDK::KeepAliveRef keepSet(set);
        set->AddAdjustmentLayer(L"", -1);
        set->AddAdjustmentLayer(L"", -1);
        auto* weights = new AnimLayersLocalWeights(set);
        weights->SyncLayerCount(false);
        return weights;
    };
    EXPECT_EQ(subslots::CheckObject("Local Weights", makeWeights), 3);
}

}  // namespace
