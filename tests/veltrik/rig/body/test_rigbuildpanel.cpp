// The picker panels a build fills: every control of every rig type's panels lies inside its panel (the panel view
// shows nothing left of or above its origin), also when the panel origin moves up for a body without legs.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <algorithm>

using namespace rigsys;

namespace {

class RigBuildPanel : public Fixture {
protected:
    // The panels of the scene (the main one, and the face's when there is a face).
    std::vector<std::pair<std::wstring, UIPanel*>> Panels()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::vector<std::pair<std::wstring, UIPanel*>> out;
        for (int i = 0; i < nodes.Count(); ++i)
            if (auto* panel = dynamic_cast<UIPanel*>(GetNodeBaseObject(nodes[i])))
                out.emplace_back(nodes[i]->GetName(), panel);
        return out;
    }
};

TEST_F(RigBuildPanel, EveryControlOfEveryTypeLiesInsideItsPanel)
{
    struct Row {
        int type;
        int legPairs;  // -1: the type's own
        bool face;
    };
    std::vector<Row> rows;
    for (int type = 0; type < RigType_Count; ++type) {
        rows.push_back({type, -1, false});
        rows.push_back({type, 0, false});
    }
    rows.push_back({RigType_Biped, 0, true});
    rows.push_back({RigType_Quadruped, 0, true});

    for (const Row& row : rows) {
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        RigSystem* rig = MakeRig();
        rig->SetType(row.type);
        if (row.legPairs >= 0)
            rig->pblock->SetValue(rig_leg_pairs, 0, row.legPairs);
        rig->pblock->SetValue(rig_face, 0, row.face ? TRUE : FALSE);
        ASSERT_TRUE(rig->CreateRig()) << N(GetRigTypeScriptName(row.type));
        const auto panels = Panels();
        ASSERT_FALSE(panels.empty());
        for (const auto& [name, panel] : panels) {
            for (int i = 0; i < panel->NumControls(); ++i) {
                UIControl* c = panel->GetControl(i);
                IParamBlock2* pb = c ? c->pblock : nullptr;
                if (!pb)
                    continue;
                const Point2 pos = pb->GetPoint2(uic_position, 0), size = pb->GetPoint2(uic_size, 0);
                // A control of negative size reaches left of (or above) its position.
                const float left = pos.x + std::min(size.x, 0.0f), top = pos.y + std::min(size.y, 0.0f);
                const MCHAR* label = pb->GetStr(uic_label, 0);
                EXPECT_TRUE(left >= 0.0f && top >= 0.0f)
                    << N(GetRigTypeScriptName(row.type)) << " leg_pairs " << row.legPairs << (row.face ? " face " : " ")
                    << N(name) << " control " << i << " \"" << N(label ? label : L"") << "\" at (" << pos.x << ", "
                    << pos.y << ") size (" << size.x << ", " << size.y << ")";
            }
        }
    }
}

}  // namespace
