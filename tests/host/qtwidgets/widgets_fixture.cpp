/*
 * Builds the parameter block, the rollup and the scene state that the widget tests start from. One
 * class descriptor and one block descriptor serve the whole run, while the object, its block and
 * the panel are made anew for each test. Opening goes through the descriptor, which creates the
 * rollup and remembers it in lastRollup, where Open picks it up. The block descriptor has to exist
 * before the first object, because the object's constructor asks the class descriptor to make its
 * blocks.
 */
#include "widgets_fixture.h"

#include <orvane/ref.h>

namespace qtw {

namespace {
EvenValidator theEven;
KeyAccessor theKeys;

const MCHAR* Strings(int id)
{
    switch (id) {
        case 1: return L"Parameters";
        default: return nullptr;
    }
}
}  // namespace

// Built on first use, so TheBlock can call it during its own construction without depending on the
// order of static initialisation.
TestDesc& TheDesc()
{
    static TestDesc d;
    return d;
}

// Reference 0 is the slot in which TestObject keeps pblock. The default of p_mode is the item data
// 20, the combo box's second entry, and not an index. The default of p_start is in ticks.
ParamBlockDesc2& TheBlock()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 1, &TheDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings(Strings)
            .Map(0, 1)
            .Param(p_amount, L"amount", TYPE_FLOAT, P_ANIMATABLE).Default(1.5f).Range(0.0f, 10.0f)
            .Param(p_enabled, L"enabled", TYPE_BOOL, 0).Default(TRUE)
            .Param(p_blend, L"blend", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.5f).Range(0.0f, 100.0f)
            .Param(p_twist, L"twist", TYPE_ANGLE, P_ANIMATABLE).Default(0.0f)
            .Param(p_count, L"count", TYPE_INT, 0).Default(3).Range(0, 100)
            .Param(p_axis, L"axis", TYPE_INDEX, 0).Default(2)
            .Param(p_mode, L"mode", TYPE_INT, 0).Default(20)
            .Param(p_side, L"side", TYPE_RADIOBTN_INDEX, 0).Default(1)
            .Param(p_label, L"label", TYPE_STRING, 0).Default(L"hello")
            .Param(p_target, L"target", TYPE_INODE, 0)
            .Param(p_wire, L"wire", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.0f, 0.0f, 0.0f))
            .Param(p_poses, L"poses", TYPE_MATRIX3_TAB, 0).TabSizeVariable(2)
            .Param(p_locked, L"locked", TYPE_INT, P_READ_ONLY).Default(9)
            .Param(p_even, L"even", TYPE_INT, 0).Default(2).Validator(&theEven)
            .Param(p_start, L"start", TYPE_TIMEVALUE, 0).Default(320)
            .Param(p_keyed, L"keyed", TYPE_FLOAT, 0).Default(0.0f).Accessor(&theKeys)
            .Param(p_choice, L"choice", TYPE_INT, 0).Default(0));
    return desc;
}

// When loading, no block is made and pblock stays null until a reference is set.
TestObject::TestObject(bool loading)
{
    if (!loading)
        TheDesc().MakeAutoParamBlocks(this);
}

TestRollup::TestRollup()
{
    using namespace OrvaneSDK;
    auto* lay = new QVBoxLayout(this);
    // Returns the widget with its own type, so each result can be stored in its typed member. The
    // object name is the parameter's name.
    auto add = [&](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        lay->addWidget(w);
        return w;
    };
    amount = add(new QorvaneDoubleSpinBox(this), "amount");
    enabled = add(new QCheckBox(QStringLiteral("Enabled"), this), "enabled");
    blend = add(new QorvaneDoubleSpinBox(this), "blend");
    twist = add(new QorvaneDoubleSpinBox(this), "twist");
    count = add(new QorvaneSpinBox(this), "count");
    axis = add(new QorvaneSpinBox(this), "axis");
    mode = add(new QComboBox(this), "mode");
    mode->addItem(QStringLiteral("Ten"), 10);
    mode->addItem(QStringLiteral("Twenty"), 20);
    mode->addItem(QStringLiteral("Thirty"), 30);
    // A button group is no widget, so it cannot go through add and is named by hand. Its buttons
    // get no ids, and Qt then assigns negative ones, so an id is not the button's index.
    side = new QButtonGroup(this);
    side->setObjectName(QStringLiteral("side"));
    for (int i = 0; i < 3; ++i) {
        sideButtons[i] = new QRadioButton(QString::number(i), this);
        lay->addWidget(sideButtons[i]);
        side->addButton(sideButtons[i]);
    }
    label = add(new QLineEdit(this), "label");
    target = add(new QPushButton(QStringLiteral("?"), this), "target");
    wire = add(new QOrvaneColorSwatch(this), "wire");
    poses = add(new QComboBox(this), "poses");
    poses->addItems({QStringLiteral("a"), QStringLiteral("b")});
    locked = add(new QorvaneSpinBox(this), "locked");
    even = add(new QorvaneSpinBox(this), "even");
    start = add(new QorvaneDoubleSpinBox(this), "start");
    keyed = add(new QorvaneDoubleSpinBox(this), "keyed");
    choice = add(new QComboBox(this), "choice");
    choice->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
}

void WidgetsTest::SetUp()
{
    // Called for its side effect: the descriptor must be in place before the object below is
    // constructed.
    TheBlock();
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    OrvaneSDK::GetHostUI().Reset();
    AnimateOff();
    obj = new TestObject(false);
    obj->IncKeepAlive();
    pb = obj->pblock;
    panel = new OrvaneSDK::QRollupPanel();
    panel->Install();
}

void WidgetsTest::TearDown()
{
    // The rollup is closed while the panel and the object still exist, and the undo records are
    // dropped before the object is deleted.
    Close();
    delete panel;
    panel = nullptr;
    AnimateOff();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    obj->DecKeepAlive();
    obj->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    OrvaneSDK::GetHostUI().Reset();
}

TestRollup* WidgetsTest::Open()
{
    // Cleared first, so that an opening which creates no rollup answers null and not the pointer
    // of an earlier one.
    TheDesc().lastRollup = nullptr;
    TheDesc().BeginEditParams(GetCOREObjParam(), obj, BEGIN_EDIT_CREATE, nullptr);
    return TheDesc().lastRollup;
}

void WidgetsTest::Close() { TheDesc().EndEditParams(GetCOREObjParam(), obj, END_EDIT_REMOVEUI, nullptr); }

}  // namespace qtw
