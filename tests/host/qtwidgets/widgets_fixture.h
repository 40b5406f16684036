// A small object with one parameter block shown in a Qt rollup, for the tests of the host's widgets.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/paramblock.h>
#include <orvane/qtwidgets.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace qtw {

enum : ParamID {
    p_amount = 0,  // float, animatable, range 0..10
    p_enabled,     // BOOL
    p_blend,       // percentage
    p_twist,       // angle
    p_count,       // int, range 0..100
    p_axis,        // index (0-based, shown 1-based)
    p_mode,        // int in a combo box with item data 10/20/30
    p_side,        // radio-button index in a button group
    p_label,       // string
    p_target,      // node
    p_wire,        // colour
    p_poses,       // matrix table (a combo box of that name must stay unbound)
    p_locked,      // int, read-only
    p_even,        // int with a validator accepting even numbers only
    p_start,       // time value
    p_keyed,       // float whose accessor reports a key at frame 1
    p_choice,      // int in a combo box without item data
};

// Accepts even numbers only.
class EvenValidator : public PBValidator {
public:
    BOOL Validate(PB2Value& v) override { return v.i % 2 == 0 ? TRUE : FALSE; }
};

// Reports a key of p_keyed at tick 160.
class KeyAccessor : public PBAccessor {
public:
    BOOL KeyFrameAtTime(ReferenceMaker*, ParamID id, int, TimeValue t) override
    {
        return id == p_keyed && t == 160 ? TRUE : FALSE;
    }
};

class TestObject : public ReferenceTarget {
public:
    explicit TestObject(bool loading = false);
    ~TestObject() override { DeleteAllRefsFromMe(); }

    Class_ID ClassID() override { return Class_ID(0x51D6E701, 0x1); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"WidgetTestObject"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i == 0)
            pblock = static_cast<IParamBlock2*>(t);
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override { return WStr(L"Parameters"); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }

    IParamBlock2* pblock = nullptr;
};

// The rollup: one widget per parameter, named after it; it records what the host tells it.
class TestRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    TestRollup();

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* pb) override
    {
        ++setParamBlockCalls;
        QOrvaneParamBlockWidget::SetParamBlock(owner, pb);
    }
    void UpdateUI(TimeValue t) override
    {
        updateUITimes.push_back(t);
        QOrvaneParamBlockWidget::UpdateUI(t);
    }
    void UpdateParameterUI(TimeValue, ParamID id, int) override { changedParams.push_back(id); }
    void SetupSpinnerSteps() override { ++spinnerStepCalls; }

    OrvaneSDK::QorvaneDoubleSpinBox* amount;
    QCheckBox* enabled;
    OrvaneSDK::QorvaneDoubleSpinBox* blend;
    OrvaneSDK::QorvaneDoubleSpinBox* twist;
    OrvaneSDK::QorvaneSpinBox* count;
    OrvaneSDK::QorvaneSpinBox* axis;
    QComboBox* mode;
    QButtonGroup* side;
    QRadioButton* sideButtons[3];
    QLineEdit* label;
    QPushButton* target;
    OrvaneSDK::QOrvaneColorSwatch* wire;
    QComboBox* poses;
    OrvaneSDK::QorvaneSpinBox* locked;
    OrvaneSDK::QorvaneSpinBox* even;
    OrvaneSDK::QorvaneDoubleSpinBox* start;
    OrvaneSDK::QorvaneDoubleSpinBox* keyed;
    QComboBox* choice;

    int setParamBlockCalls = 0;
    int spinnerStepCalls = 0;
    std::vector<TimeValue> updateUITimes;
    std::vector<ParamID> changedParams;
};

class TestDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override { return new TestObject(loading != FALSE); }
    const MCHAR* ClassName() override { return L"WidgetTestObject"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x51D6E701, 0x1); }
    const MCHAR* Category() override { return L"Test"; }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& pb, MapID mapId, MSTR& title, int& flags,
                            int& category) override
    {
        if (pb.ID() != 0 || mapId != 0)
            return nullptr;
        lastRollup = new TestRollup();
        lastRollup->SetParamBlock(&owner, &pb);
        title = L"Test Parameters";
        return lastRollup;
    }
    TestRollup* lastRollup = nullptr;
};

TestDesc& TheDesc();
ParamBlockDesc2& TheBlock();

// Each test: a fresh scene, an empty undo stack, an object with its block, and a command panel installed on the
// core interface.
class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the object's rollups in the panel and answers the test rollup.
    TestRollup* Open();
    void Close();
    float F(ParamID id) { return pb->GetFloat(id, GetCOREInterface()->GetTime()); }
    int I(ParamID id) { return pb->GetInt(id, GetCOREInterface()->GetTime()); }

    TestObject* obj = nullptr;
    IParamBlock2* pb = nullptr;
    OrvaneSDK::QRollupPanel* panel = nullptr;
};

}  // namespace qtw
