// The track dialog base: binding by name and type, display units, undo per edit and per drag, refresh, the ini
// position and the close message.
#include "controllers/qttrackdlg.h"
#include "settings.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>
#include <orvane/spinbox.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// IDs of the test block's parameters. The dialog pairs them with widgets by the names given in
// Block(), so those strings and the object names in Form must agree.
enum : ParamID { p_pct, p_angle, p_float, p_mode, p_flag, p_choice, p_poses, p_count, p_node, p_nodes, p_label };

// Static because the block descriptor keeps its address. Create can return null since the tests
// make their Owner with new.
ClassDesc2& OwnerDesc() {
    static struct : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return L"Dlg Owner"; }
        SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x7A11D1A0, 0x51); }
        const MCHAR* Category() override { return L"Test"; }
    } d;
    return d;
}

ParamBlockDesc2& Block() {
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &OwnerDesc(), 0)
                                    .Param(p_pct, L"pct", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.5f)
                                    .Param(p_angle, L"angle", TYPE_ANGLE, P_ANIMATABLE).Default(1.5707964f)
                                    .Param(p_float, L"value", TYPE_FLOAT, P_ANIMATABLE).Default(10.0f)
                                    .Param(p_mode, L"mode", TYPE_INT, 0).Default(0)
                                    .Param(p_flag, L"flag", TYPE_BOOL, 0).Default(FALSE)
                                    .Param(p_choice, L"choice", TYPE_INT, 0).Default(0)
                                    .Param(p_poses, L"poses", TYPE_MATRIX3_TAB, P_VARIABLE_SIZE)
                                    .Param(p_count, L"count", TYPE_INT, 0).Default(3)
                                    .Param(p_node, L"node", TYPE_INODE, 0)
                                    .Param(p_nodes, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE).TabSize(1)
                                    .Ui(TYPE_PICKNODEBUTTON)
                                    .Param(p_label, L"label", TYPE_INT, 0).Default(0));
    return desc;
}

// The block's owner: names the ini keys and receives the close message.
class Owner : public ReferenceTarget {
public:
    // Holding the block as a reference is what brings its change messages to NotifyRefChanged.
    Owner() { ReplaceReference(0, CreateParameterBlock2(&Block(), this)); }
    ~Owner() override { DeleteAllRefs(); }
    // Also the first half of the window title, as in "Dlg Owner : Weight".
    void GetClassName(WStr& s) override { s = L"Dlg Owner"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pb; }
    void SetReference(int, RefTargetHandle r) override { pb = static_cast<IParamBlock2*>(r); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override {
        // The part of this message carries the address of the closing dialog, kept as a number so
        // that a test can compare it after the dialog is gone.
        if (msg == REFMSG_REF_DELETED) lastDeletedPart = part;
        // As a controller does: its open dialog shows every change of the block (undo included).
        if (msg == REFMSG_CHANGE && dlg && pb) dlg->UpdateParam(pb->LastNotifyParamID());
        return REF_SUCCEED;
    }
    IParamBlock2* pb = nullptr;
    // Turns null when the dialog is destroyed, so later block changes are not passed to a dead
    // widget.
    QPointer<QtTrackDlg> dlg;
    // Stays 0 until a close message arrives, which is how a test sees that none was sent.
    PartID lastDeletedPart = 0;
};

// A form like a controller's: one widget per parameter, plus a list that shares the name of the matrix table.
struct Form {
    // The widgets are children of root and are deleted with it. Form only keeps plain pointers, so
    // they must not be used once the dialog is gone.
    explicit Form(QWidget* root) {
        auto* layout = new QVBoxLayout(root);
        pct = new OrvaneSDK::QorvaneDoubleSpinBox(root);
        pct->setObjectName("pct");
        // Qt's default range of 0 to 99.99 would clamp values outside it, hence the wide limits
        // here and below.
        pct->setRange(-1000, 1000);
        angle = new QDoubleSpinBox(root);
        angle->setObjectName("angle");
        angle->setRange(-1000, 1000);
        value = new OrvaneSDK::QorvaneDoubleSpinBox(root);
        value->setObjectName("value");
        value->setRange(-1000, 1000);
        plain = new QSpinBox(root);
        plain->setObjectName("count");
        for (int i = 0; i < 3; ++i) {
            radios[i] = new QRadioButton(root);
            layout->addWidget(radios[i]);
        }
        // A button group is a QObject but not a widget, so it carries the parameter's name itself
        // while the radio buttons stay unnamed.
        mode = new QButtonGroup(root);
        mode->setObjectName("mode");
        // Without an explicit id Qt numbers the buttons from -2 downwards, so the stored value has
        // to come from the button's place in the group: the third one gives 2.
        for (auto* r : radios) mode->addButton(r);
        flag = new QCheckBox(root);
        flag->setObjectName("flag");
        choice = new QComboBox(root);
        choice->setObjectName("choice");
        // The data differ from the indices 0 and 1, so a test can tell which of the two was
        // written.
        choice->addItem("ten", 10);
        choice->addItem("twenty", 20);
        poses = new QComboBox(root);
        poses->setObjectName("poses");
        poses->addItems({"a", "b"});
        for (const char* name : {"node", "nodes", "label"}) {
            auto* b = new QPushButton(root);
            b->setObjectName(name);
            layout->addWidget(b);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{pct, angle, value, plain, flag, choice, poses})
            layout->addWidget(w);
    }
    QPushButton* Button(QWidget* root, const char* name) { return root->findChild<QPushButton*>(name); }
    OrvaneSDK::QorvaneDoubleSpinBox* pct;
    QDoubleSpinBox* angle;
    OrvaneSDK::QorvaneDoubleSpinBox* value;
    QSpinBox* plain;
    QRadioButton* radios[3];
    QButtonGroup* mode;
    QCheckBox* flag;
    QComboBox* choice;
    QComboBox* poses;
};

struct TrackDlgTest : ::testing::Test {
    // The order matters: the form must exist before BindWidgets looks for widgets by name, and the
    // owner learns of the dialog last, so changes are forwarded only to bound widgets.
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->SetTime(0);
        theHold.ClearUndoBuffer();
        owner = new Owner;
        owner->IncKeepAlive();
        dlg = new QtTrackDlg(owner->pb, nullptr, L"Weight", 200);
        form = std::make_unique<Form>(dlg);
        dlg->BindWidgets(dlg);
        owner->dlg = dlg;
    }
    // A test may have destroyed the dialog already; then the guarded pointer is null and deleting
    // it does nothing. The dialog goes before the owner whose block it edits, and the undo buffer
    // is emptied before that block goes too.
    void TearDown() override {
        if (dlg) dlg->CloseDlg();
        delete dlg.data();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        owner->DecKeepAlive();
        owner->DeleteMe();
        GetCOREInterface()->ResetScene();
    }
    int UndoCount() { return theHold.NumUndoEntries(); }
    Owner* owner = nullptr;
    QPointer<QtTrackDlg> dlg;
    std::unique_ptr<Form> form;
};

TEST_F(TrackDlgTest, BindsOnlyWidgetsOfMatchingKind) {
    for (ParamID id : {p_pct, p_angle, p_float, p_flag, p_choice, p_count}) EXPECT_TRUE(dlg->IsParamBound(id)) << id;
    EXPECT_EQ(dlg->GetParamButtonGroup(p_mode), form->mode);
    // The matrix table is never bound to the list of its name: changing the list leaves the table alone.
    EXPECT_FALSE(dlg->IsParamBound(p_poses));
    owner->pb->SetCount(p_poses, 2);
    form->poses->setCurrentIndex(1);
    EXPECT_EQ(owner->pb->Count(p_poses), 2);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(TrackDlgTest, NodeButtonsByTypeOrByTheirDeclaredControl) {
    INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
    n->SetName(L"Target");
    // Written straight to the block with no hold open, so it adds no undo entry and the count at
    // the end stays 0.
    owner->pb->SetValue(p_nodes, 0, n, 0);
    dlg->UpdateAllParams();
    struct Case {
        const char* name;
        ParamID id;
        bool bound;
        QString text;  // after the refresh
    } cases[] = {
        {"node", p_node, true, "None"},      // a node parameter
        {"nodes", p_nodes, true, "Target"},  // a node table declared with a pick-node button: its first entry
        {"label", p_label, false, ""},       // an int shown some other way: a button of its name stays unbound
    };
    for (const Case& c : cases) {
        QPushButton* b = form->Button(dlg, c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(dlg->IsParamBound(c.id), c.bound) << c.name;
        EXPECT_EQ(b->isCheckable(), c.bound) << c.name;
        EXPECT_EQ(b->text(), c.text) << c.name;
        // An unbound button is not checkable, so it could not be pressed to start a pick.
        if (!c.bound) continue;
        // Pressing it starts the host's node pick; releasing it ends the pick.
        b->setChecked(true);
        EXPECT_NE(GetCOREInterface()->GetCurPickMode(), nullptr) << c.name;
        b->setChecked(false);
        EXPECT_EQ(GetCOREInterface()->GetCurPickMode(), nullptr) << c.name;
    }
    // Picks that were started and ended without choosing a node leave no undo entry.
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(TrackDlgTest, DisplayUnitsAndSteps) {
    EXPECT_DOUBLE_EQ(form->pct->value(), 50.0);
    EXPECT_DOUBLE_EQ(form->pct->singleStep(), 1.0);
    EXPECT_NEAR(form->angle->value(), 90.0, 1e-3);
    EXPECT_DOUBLE_EQ(form->angle->singleStep(), 0.1);
    // Back through the conversion: 45 degrees are stored as 0.7853982 radians, and 25 percent
    // below as 0.25. Each edit is an undo step of its own, hence the count of 2.
    form->angle->setValue(45.0);
    EXPECT_NEAR(owner->pb->GetFloat(p_angle), 0.7853982f, 1e-6);
    form->pct->setValue(25.0);
    EXPECT_NEAR(owner->pb->GetFloat(p_pct), 0.25f, 1e-6);
    EXPECT_EQ(UndoCount(), 2);
}

TEST_F(TrackDlgTest, ChoiceWidgetsWriteAndRefresh) {
    // Button group: the place of the button.
    form->radios[2]->click();
    EXPECT_EQ(owner->pb->GetInt(p_mode), 2);
    // Combo box with its own data writes the data; refresh selects by data first, then by index.
    form->choice->setCurrentIndex(1);
    // Index 1 holds the data 20, and the block gets 20, not 1.
    EXPECT_EQ(owner->pb->GetInt(p_choice), 20);
    owner->pb->SetValue(p_choice, 0, 10);
    dlg->UpdateParam(p_choice);
    EXPECT_EQ(form->choice->currentIndex(), 0);
    // No item has the data 1, so the refresh falls back on the index and selects "twenty",
    // although the block holds 1 and not 20.
    owner->pb->SetValue(p_choice, 0, 1);
    dlg->UpdateParam(p_choice);
    EXPECT_EQ(form->choice->currentIndex(), 1);
    form->flag->setChecked(true);
    EXPECT_EQ(owner->pb->GetInt(p_flag), 1);
    // One step each for the radio button, the combo box and the check box. The direct block writes
    // and the refreshes between them add none.
    EXPECT_EQ(UndoCount(), 3);
    // Nothing refreshes the dialog by hand here: the undo changes the block, the block notifies
    // the owner, and the owner calls UpdateParam.
    theHold.Undo();
    EXPECT_EQ(owner->pb->GetInt(p_flag), 0);
    EXPECT_FALSE(form->flag->isChecked());
    EXPECT_EQ(UndoCount(), 2);  // refreshing during undo writes nothing
}

TEST_F(TrackDlgTest, DragIsOneStepAndCancelLeavesNoTrace) {
    form->value->beginInteractive();
    form->value->setValue(15.0);
    form->value->setValue(20.0);
    // The argument means cancelled: the block returns to 10, no entry is left and the hold opened
    // for the drag is closed again.
    form->value->endInteractive(true);
    EXPECT_FLOAT_EQ(owner->pb->GetFloat(p_float), 10.0f);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_FALSE(theHold.Holding());

    form->value->beginInteractive();
    form->value->setValue(15.0);
    form->value->setValue(20.0);
    // An accepted drag. Both values, 15 and 20, fall into one step, so a single undo leads back to
    // 10 and not to 15.
    form->value->endInteractive(false);
    EXPECT_FLOAT_EQ(owner->pb->GetFloat(p_float), 20.0f);
    EXPECT_EQ(UndoCount(), 1);
    theHold.Undo();
    EXPECT_FLOAT_EQ(owner->pb->GetFloat(p_float), 10.0f);
    EXPECT_DOUBLE_EQ(form->value->value(), 10.0);
}

// With a hold already open the edit must neither accept nor cancel it. It is still open after the
// write, and the outer Accept yields the single entry.
TEST_F(TrackDlgTest, PlainSpinBoxJoinsAnOpenHold) {
    theHold.Begin();
    form->plain->setValue(7);
    EXPECT_TRUE(theHold.Holding());
    EXPECT_EQ(owner->pb->GetInt(p_count), 7);
    theHold.Accept(L"outer");
    EXPECT_EQ(UndoCount(), 1);
}

TEST_F(TrackDlgTest, TitleSuffixOnce) {
    EXPECT_EQ(dlg->windowTitle(), QString("Dlg Owner : Weight"));
    // The constructor has set this suffix already; setting it again must not append it a second
    // time.
    dlg->SetTitleSuffix("Weight");
    EXPECT_EQ(dlg->windowTitle(), QString("Dlg Owner : Weight"));
}

TEST_F(TrackDlgTest, TimeChangeRefreshesAndKeyBrackets) {
    {
        // Animate mode ends with this block, so the key at 4800 is set on purpose and the time
        // changes below only read.
        OrvaneSDK::AnimateScope animate(true);
        GetCOREInterface()->SetTime(4800);
        owner->pb->SetValue(p_float, 4800, 30.0f);
    }
    GetCOREInterface()->SetTime(0);
    EXPECT_FALSE(form->value->animationKeyBrackets());
    // No parameter is written here, so the value 30 and the key brackets can only come from the
    // dialog's own response to the time change.
    GetCOREInterface()->SetTime(4800);
    EXPECT_DOUBLE_EQ(form->value->value(), 30.0);
    EXPECT_TRUE(form->value->animationKeyBrackets());
}

TEST_F(TrackDlgTest, PositionIsKeptAndCloseTellsTheOwner) {
    dlg->ShowDlg();
    dlg->move(123, 45);
    // Taken before closing, because the guarded pointer is null afterwards. Only the address is
    // compared; it is never dereferenced.
    QtTrackDlg* raw = dlg;
    dlg->close();
    // Closing only queues the deletion, so it has to be sent before the dialog counts as gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(owner->lastDeletedPart, reinterpret_cast<PartID>(raw));
    int x = 0, y = 0;
    ASSERT_TRUE(ReadIniInt(L"Dlg Owner_DlgPosX", &x));
    ASSERT_TRUE(ReadIniInt(L"Dlg Owner_DlgPosY", &y));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);

    QtTrackDlg again(owner->pb, nullptr, nullptr, 200);
    // This dialog lives on the stack, so Qt must not delete it when it closes.
    again.setAttribute(Qt::WA_DeleteOnClose, false);
    // The position comes from the ini entries written by the first dialog, as nothing has moved
    // this one.
    EXPECT_EQ(again.pos(), QPoint(123, 45));
    again.CloseDlg();
}

// Unlike close() in the test above, CloseDlg sends the owner no message, so the recorded part
// keeps its initial 0.
TEST_F(TrackDlgTest, CloseDlgSendsNothingAndForgetsTheBlock) {
    dlg->CloseDlg();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner->lastDeletedPart, 0u);
}

TEST_F(TrackDlgTest, BlockGoneMeansNoWrites) {
    QPointer<QtTrackDlg> keep = dlg;
    // Keeps the dialog object alive even if losing its block closes it, since the checks below
    // still use it.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    owner->DecKeepAlive();
    owner->DeleteMe();
    owner = new Owner;  // for TearDown
    // Matches the DecKeepAlive that TearDown calls on whichever owner is current.
    owner->IncKeepAlive();
    form->pct->setValue(80.0);  // the old block is gone: nothing happens
    EXPECT_EQ(keep->GetParamBlock(), nullptr);
    // A full refresh without a block has to return quietly as well.
    dlg->UpdateAllParams();
}

}  // namespace
