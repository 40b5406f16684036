// The three rollouts of the rig: the type list, create/reset state, the selection prompt, the general switches,
// the component list by rig type, value rows and switches of a component, and the extras editing widgets.
#include "rigsystem_fixture.h"

#include "rig/rigrollups.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <orvane/hostui.h>

#include <QListWidget>

using namespace rigsys;

namespace {

// These tests drive the rig's rollups as a user would, by finding child widgets by object name,
// clicking or setting them, and reading back either the parameter block or the widgets. The
// traffic is checked both ways: a widget edit has to reach the rig, and a change made on the rig
// in code has to show in the widgets without reopening the rollups. SetUp builds one rig and puts
// it in edit, which is what creates the three rollup widgets, so a test starts with them open and
// with an empty host log. The tests then share that rig through the fixture's pointer, and
// TearDown closes the edit before the base fixture takes the scene down.
class RigRollouts : public Fixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because MakeRig needs its scene, and BeginEdit needs the
        // rig. The three assertions stop here if a rollup was not created, since the tests use the
        // pointers without checking them.
        Fixture::SetUp();
        rig = MakeRig();
        BeginEdit(rig);
        ASSERT_NE(rig->paramsRollup, nullptr);
        ASSERT_NE(rig->generalRollup, nullptr);
        ASSERT_NE(rig->componentsRollup, nullptr);
        // The log is cleared last, so a message raised while the rig was made or opened is not
        // counted as one from the test.
        OrvaneSDK::GetHostUI().ClearLog();
    }
    void TearDown() override
    {
        // The edit ends while the rig still exists; the base TearDown has to come after it.
        EndEdit(rig);
        Fixture::TearDown();
    }
    // Gives the list as text, with "-" for a row that carries no Qt::UserRole data. Such a row is
    // a separator, so the expected strings check the grouping as well as the names.
    static QStringList Rows(QListWidget* list)
    {
        QStringList rows;
        for (int r = 0; r < list->count(); ++r)
            rows << (list->item(r)->data(Qt::UserRole).isValid() ? list->item(r)->text() : QStringLiteral("-"));
        return rows;
    }
    // Looks a widget up by object name and by type T together, so renaming a widget or changing
    // its class makes the lookup fail. The failure names the widget but does not end the test, and
    // the caller gets null.
    template <class T>
    static T* W(QWidget* root, const char* name)
    {
        T* w = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Setting the current row makes the list send its signals, so the rollup reacts as it does to
    // a click. A text that is not in the list leaves the selection as it was.
    void SelectRow(QListWidget* list, const QString& text)
    {
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->text() == text)
                list->setCurrentRow(r);
    }

    RigSystem* rig = nullptr;
};

TEST_F(RigRollouts, TypeListAndCreateResetState)
{
    // Whole creatures come before the separator and single body parts after it, both groups in
    // alphabetical order.
    EXPECT_EQ(Rows(W<QListWidget>(rig->paramsRollup, "rig_type_list")).join(QLatin1Char(',')),
              QStringLiteral("Biped,Centaur,Insect,Minotaur,Quadruped,-,Arms,Back Legs,Back Paws,Ears,Face,Feet,Front Legs,"
                             "Front Paws,Hands,Head,Insect Legs,Legs,Spine,Tail"));
    EXPECT_EQ(W<QListWidget>(rig->paramsRollup, "rig_type_list")->currentItem()->text(), QStringLiteral("Biped"));
    SelectRow(W<QListWidget>(rig->paramsRollup, "rig_type_list"), QStringLiteral("Quadruped"));
    EXPECT_EQ(rig->GetType(), RigType_Quadruped);
    // Picking a row is one undo step, and the undo has to bring back the type, the highlighted row
    // and the 112 points of the Biped layout.
    EXPECT_EQ(theHold.UndoLabel(), L"Rig System Change");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetType(), RigType_Biped);
    EXPECT_EQ(W<QListWidget>(rig->paramsRollup, "rig_type_list")->currentItem()->text(), QStringLiteral("Biped"));
    EXPECT_EQ(rig->GetNumPoints(), 112);
    // This type has no row in the list, so the list has to show no selection instead of keeping
    // Biped highlighted.
    rig->SetType(RigType_Ant);
    EXPECT_TRUE(W<QListWidget>(rig->paramsRollup, "rig_type_list")->selectedItems().isEmpty());
    EXPECT_EQ(W<QPushButton>(rig->paramsRollup, "btnCreateRig")->text(), QStringLiteral("Create Rig"));
    // The flag reads backwards: 1 means the rig is still being set up, 0 that it is built. At 0
    // the button offers the reset and the editing widgets lock, while About stays usable.
    rig->pblock->SetValue(rig_active, 0, 0);
    EXPECT_EQ(W<QPushButton>(rig->paramsRollup, "btnCreateRig")->text(), QStringLiteral("Reset"));
    EXPECT_FALSE(W<QListWidget>(rig->paramsRollup, "rig_type_list")->isEnabled());
    EXPECT_FALSE(W<QDoubleSpinBox>(rig->paramsRollup, "helper_size")->isEnabled());
    EXPECT_TRUE(W<QPushButton>(rig->paramsRollup, "btnAbout")->isEnabled());
    EXPECT_FALSE(W<QListWidget>(rig->componentsRollup, "components_list")->isEnabled());
    // The same button now resets, which puts the flag back to 1 and unlocks the list.
    W<QPushButton>(rig->paramsRollup, "btnCreateRig")->click();
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(W<QPushButton>(rig->paramsRollup, "btnCreateRig")->text(), QStringLiteral("Create Rig"));
    EXPECT_TRUE(W<QListWidget>(rig->paramsRollup, "rig_type_list")->isEnabled());
}

TEST_F(RigRollouts, SelectionPromptAndGeneralSwitches)
{
    // Four points are flagged, among them the pair r_hand and l_hand, yet the prompt has to say 3,
    // so it is not a plain count of flags. Writing the field directly notifies nobody, hence the
    // call to SelectionChanged.
    for (const wchar_t* n : {L"r_hand", L"l_hand", L"pelvis", L"spine_bone_1"})
        rig->points[Pt(rig, n)].selected = 1;
    rig->SelectionChanged();
    EXPECT_EQ(W<QLabel>(rig->paramsRollup, "lblSelectionPrompt")->text(), QStringLiteral("3 Points Selected"));
    EXPECT_FALSE(W<QCheckBox>(rig->generalRollup, "morpher_based")->isEnabled());
    rig->pblock->SetValue(rig_face, 0, 1);
    EXPECT_TRUE(W<QCheckBox>(rig->generalRollup, "morpher_based")->isEnabled());
    // The face switch goes off again so that the Face type alone has to enable the check box.
    rig->pblock->SetValue(rig_face, 0, 0);
    rig->SetType(RigType_Face);
    EXPECT_TRUE(W<QCheckBox>(rig->generalRollup, "morpher_based")->isEnabled());
    // The host's binding by name writes the block.
    W<QCheckBox>(rig->generalRollup, "root_bone")->click();
    EXPECT_EQ(rig->GetParamInt(rig_root_bone), 1);
}

TEST_F(RigRollouts, ComponentListByRigType)
{
    const QString body = QStringLiteral("Arms,Fingers,Head,Legs,Neck,Ponytail,Spine,Tail,Toes");
    EXPECT_EQ(Rows(W<QListWidget>(rig->componentsRollup, "components_list")).join(QLatin1Char(',')), body);
    rig->pblock->SetValue(rig_face, 0, 1);
    EXPECT_EQ(Rows(W<QListWidget>(rig->componentsRollup, "components_list")).join(QLatin1Char(',')),
              body + QStringLiteral(",-,Cheekbones,Chin,Eyebrows,Eyelids,Lips,Nasolabial,Nose,Tongue"));
    // The face switch is still 1 here, but a morpher based face has no component rows, so that
    // group and its separator disappear. The extra then gets a group of its own.
    rig->pblock->SetValue(rig_morpher_based, 0, 1);
    rig->AddExtra(L"fin", L"spine_2", -1, 1, 2, false);
    EXPECT_EQ(Rows(W<QListWidget>(rig->componentsRollup, "components_list")).join(QLatin1Char(',')), body + QStringLiteral(",-,fin"));
    // The new extra is selected by AddExtra itself, as no row is picked here. isVisibleTo asks
    // whether the widget would show if the rollup did, so the test does not depend on the rollup
    // being on screen.
    EXPECT_TRUE(W<QWidget>(rig->componentsRollup, "extraWidgetContainer")->isVisibleTo(rig->componentsRollup));
    // Removing the only extra selects the first component row.
    rig->RemoveExtra(0);
    EXPECT_EQ(W<QListWidget>(rig->componentsRollup, "components_list")->currentItem()->text(), QStringLiteral("Arms"));
}

TEST_F(RigRollouts, ValueRowsAndSwitches)
{
    QWidget* r = rig->componentsRollup;
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Legs"));
    EXPECT_EQ(rig->selectedComponent, RigComp_Legs);
    // The fourth value row depends on the rig type as well as the component: hidden for the legs
    // of a Biped, shown further down for those of a Quadruped.
    EXPECT_FALSE(W<QDoubleSpinBox>(rig->componentsRollup, "value_4")->isVisibleTo(r));
    EXPECT_EQ(W<QLabel>(rig->componentsRollup, "lblValue2")->text(), QStringLiteral("Thigh Twists:"));
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Ponytail"));
    EXPECT_TRUE(W<QCheckBox>(rig->componentsRollup, "toggle_bones")->isVisibleTo(r));
    // The -1 start values cannot pass for a real cell. Grid rows count from 0, so row 2 is the
    // third one, where the bones switch has to sit for the ponytail.
    int row = -1, col = -1, rs = 0, cs = 0;
    W<QWidget>(rig->componentsRollup, "gridWidgetControls")->findChild<QGridLayout*>("layoutGridControls")->getItemPosition(W<QWidget>(rig->componentsRollup, "gridWidgetControls")->findChild<QGridLayout*>("layoutGridControls")->indexOf(W<QCheckBox>(rig->componentsRollup, "toggle_bones")), &row, &col, &rs, &cs);
    EXPECT_EQ(row, 2);
    // The third value stays disabled until the bones switch is on.
    EXPECT_FALSE(W<QDoubleSpinBox>(rig->componentsRollup, "value_3")->isEnabled());
    W<QCheckBox>(rig->componentsRollup, "toggle_bones")->click();
    EXPECT_EQ(rig->GetParamInt(rig_use_ponytail_bones), 1);
    EXPECT_TRUE(W<QDoubleSpinBox>(rig->componentsRollup, "value_3")->isEnabled());
    // A value spinner writes its parameter as one step.
    W<QDoubleSpinBox>(rig->componentsRollup, "value_1")->setValue(2);
    EXPECT_EQ(rig->GetParamInt(rig_ponytails), 2);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    rig->SetType(RigType_Quadruped);
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Legs"));
    EXPECT_TRUE(W<QDoubleSpinBox>(rig->componentsRollup, "value_4")->isVisibleTo(r));
    // The extra switch row depends on the type too: a Quadruped's head has none, an Insect's head
    // uses it for the fangs.
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Head"));
    EXPECT_FALSE(W<QWidget>(rig->componentsRollup, "rowWidgetToggle1")->isVisibleTo(r));
    rig->SetType(RigType_Insect);
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Head"));
    EXPECT_TRUE(W<QWidget>(rig->componentsRollup, "rowWidgetToggle1")->isVisibleTo(r));
    EXPECT_EQ(W<QCheckBox>(rig->componentsRollup, "toggle_1")->text(), QStringLiteral("Fangs"));
}

// A spinner's count that takes the rig past the node cap is refused: the spinner shows the kept count and a message
// says why.
TEST_F(RigRollouts, ACountPastTheNodeCapKeepsTheSpinnerAndSaysWhy)
{
    // The counts multiply, so the arms go up first, which still fits. With 99 pairs, 2 hands a
    // pair and 99 fingers a hand there would be 19602 fingers before their bones are counted.
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Arms"));
    W<QDoubleSpinBox>(rig->componentsRollup, "value_1")->setValue(99);
    ASSERT_EQ(rig->GetParamInt(rig_arm_pairs), 99);
    SelectRow(W<QListWidget>(rig->componentsRollup, "components_list"), QStringLiteral("Fingers"));
    // Taken just before the edit, so the check below means exactly one new message.
    const size_t messages = OrvaneSDK::GetHostUI().Messages().size();
    W<QDoubleSpinBox>(rig->componentsRollup, "value_1")->setValue(99);
    // The count goes back to the old 5; it is not lowered to the largest one that would fit.
    EXPECT_EQ(rig->GetParamInt(rig_fingers), 5);
    EXPECT_EQ(W<QDoubleSpinBox>(rig->componentsRollup, "value_1")->value(), 5.0);
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), messages + 1);
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages().back().text,
              L"The rig would have more than 20000 nodes: lower its counts.");
}

TEST_F(RigRollouts, ExtrasEditing)
{
    QWidget* r = rig->componentsRollup;
    W<QPushButton>(rig->componentsRollup, "btnAddExtra")->click();
    W<QPushButton>(rig->componentsRollup, "btnAddExtra")->click();
    ASSERT_EQ(rig->GetNumExtras(), 2);
    // An extra's component id is 1000 plus its index, so the second one is 1001 and is selected as
    // soon as it is added.
    EXPECT_EQ(rig->selectedComponent, 1001);
    EXPECT_EQ(W<QLineEdit>(rig->componentsRollup, "extra_name")->text(), QStringLiteral("extra_2"));
    EXPECT_EQ(W<QLabel>(rig->componentsRollup, "lblValue1")->text(), QStringLiteral("Controls:"));
    EXPECT_FALSE(W<QDoubleSpinBox>(rig->componentsRollup, "value_2")->isEnabled());
    EXPECT_TRUE(W<QPushButton>(rig->componentsRollup, "btnRemoveExtra")->isEnabled());
    EXPECT_FALSE(W<QDoubleSpinBox>(rig->componentsRollup, "value_3")->isVisibleTo(r));
    // The name differs from extra_1 only in case and still counts as a repeat. setText does not
    // send editingFinished, so the test sends it to commit the text.
    W<QLineEdit>(rig->componentsRollup, "extra_name")->setText(QStringLiteral("EXTRA_1"));
    emit W<QLineEdit>(rig->componentsRollup, "extra_name")->editingFinished();
    EXPECT_EQ(W<QLineEdit>(rig->componentsRollup, "extra_name")->text(), QStringLiteral("extra_2"));
    ASSERT_FALSE(OrvaneSDK::GetHostUI().Messages().empty());
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages().back().title, L"Repeated Name");
    // A name in the style of the rig's own points is refused under a different title.
    W<QLineEdit>(rig->componentsRollup, "extra_name")->setText(QStringLiteral("neck_2"));
    emit W<QLineEdit>(rig->componentsRollup, "extra_name")->editingFinished();
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages().back().title, L"Reserved Name");
    W<QLineEdit>(rig->componentsRollup, "extra_name")->setText(QStringLiteral("wing"));
    emit W<QLineEdit>(rig->componentsRollup, "extra_name")->editingFinished();
    EXPECT_EQ(rig->GetExtraName(1), L"wing");
    // The combo box index is used as the side value itself, so its entries have to keep the order
    // of the enum.
    W<QComboBox>(rig->componentsRollup, "extra_side")->setCurrentIndex(RigSide_Both);
    EXPECT_EQ(rig->GetExtraSide(1), RigSide_Both);
    W<QCheckBox>(rig->componentsRollup, "toggle_bones")->click();
    EXPECT_TRUE(rig->GetExtraUseBones(1));
    // The bone count was disabled above and opens with the bones switch.
    EXPECT_TRUE(W<QDoubleSpinBox>(rig->componentsRollup, "value_2")->isEnabled());
    W<QDoubleSpinBox>(rig->componentsRollup, "value_1")->setValue(3);
    EXPECT_EQ(rig->GetExtraNumControls(1), 3);
    W<QPushButton>(rig->componentsRollup, "btnRemoveExtra")->click();
    EXPECT_EQ(rig->GetNumExtras(), 1);
}

}  // namespace
