// What the gimbal rotation proxy reads of rotation layers: the active layer's Euler tracks, with the layers below
// folded into the frame (quaternion blending) or into the angles (Euler blending).
#include "layers_fixture.h"

#include "controllers/rotationxyz.h"
#include "gimbalproxy.h"

using namespace layertest;

namespace {

using LayerServicesTest = SceneTest;

Control* Euler(float z)
{
    Control* c = NewControl(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
    OrvaneSDK::AnimateScope off(false);
    c->GetZController()->SetValue(0, &z, 1, CTRL_ABSOLUTE);
    return c;
}

TEST_F(LayerServicesTest, GimbalTracksAreTheActiveLayersOwn)
{
    for (bool euler : {true, false}) {
        SCOPED_TRACE(euler ? "Euler blending" : "quaternion blending");
        auto* set = new AnimationLayers(FALSE);
        auto* rot = static_cast<RotationLayers*>(CreateRotationLayers(set, nullptr, Euler(0.5f)));
        OrvaneSDK::KeepAliveRef keep(rot);
        set->SetEulerBlending(euler);
        set->AddAdjustmentLayer(L"", -1);
        Control* active = rot->Layer(1);
        ASSERT_TRUE(Veltrik::LayerServices::IsRotationLayerControl(rot));
        EXPECT_EQ(Veltrik::LayerServices::GetActiveLayer(rot), 1);
        EXPECT_EQ(Veltrik::LayerServices::GetEulerBlending(rot), euler);

        Matrix3 frame;
        Control *x = nullptr, *y = nullptr, *z = nullptr;
        float angles[3] = {0.0f, 0.0f, 0.0f};
        int order = -1;
        ASSERT_TRUE(FindEulerTracks(rot, frame, x, y, z, angles, order, 0));
        EXPECT_EQ(x, active->GetXController());
        EXPECT_EQ(z, active->GetZController());
        if (euler) {
            EXPECT_NEAR(angles[2], 0.5f, 1e-5f);  // the base layer's angle lies below the active layer
        } else {
            Matrix3 expected;
            expected.RotateZ(0.5f);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(frame.GetRow(r)[c], expected.GetRow(r)[c], 1e-5f);
        }
    }
}

}  // namespace
