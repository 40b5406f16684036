// The helpers of the classic dialogs: custom controls found by item id.
#include "extra/legacydialog.h"

#include "frame_fixture.h"

#include <orvane/hostui.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using namespace Veltrik;

// Counts the emissions of a signal.
struct SignalCount {
    template <class Sender, class Signal>
    SignalCount(Sender* sender, Signal signal)
    {
        // The lambda takes no arguments, so it fits signals with any parameters. It keeps the
        // address of this object for as long as the sender lives, so the counter must stay where
        // it is and the sender must not signal after it is gone.
        QObject::connect(sender, signal, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }
    int n = 0;
};

// The ids run from 10 to 17, which leaves 999 free as the id of a missing item.
enum : int { IDC_SPIN = 10, IDC_EDIT, IDC_BUTTON, IDC_CUSTEDIT, IDC_SWATCH, IDC_CHECK, IDC_LABEL, IDC_PUSH };

// A dialog with one control of each kind, in a nested layout.
class LegacyDialog : public ::testing::Test {
protected:
    // The widgets hang below dlg, which deletes its children when the fixture goes, so no TearDown
    // is needed. GoogleTest builds a new fixture for each test, so limits, texts and check states
    // do not carry over.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dlg);
        // The spinner, the edit and the custom button go into this group, one level deeper than
        // the rest, so a lookup that stopped at the dialog's direct children would miss them.
        auto* group = new QWidget(&dlg);
        layout->addWidget(group);
        auto* inner = new QVBoxLayout(group);
        spinner = new SpinnerControl(group);
        edit = new QLineEdit(group);
        button = new CustButton(group);
        custEdit = new CustEdit(&dlg);
        swatch = new ColorSwatch(&dlg);
        check = new QCheckBox(&dlg);
        label = new QLabel(&dlg);
        push = new QPushButton(&dlg);
        for (QWidget* w : {static_cast<QWidget*>(spinner), static_cast<QWidget*>(edit), static_cast<QWidget*>(button)})
            inner->addWidget(w);
        SetDlgItemId(spinner, IDC_SPIN);
        SetDlgItemId(edit, IDC_EDIT);
        SetDlgItemId(button, IDC_BUTTON);
        SetDlgItemId(custEdit, IDC_CUSTEDIT);
        SetDlgItemId(swatch, IDC_SWATCH);
        SetDlgItemId(check, IDC_CHECK);
        SetDlgItemId(label, IDC_LABEL);
        SetDlgItemId(push, IDC_PUSH);
        hdlg = ToHWND(&dlg);
    }

    QDialog dlg;
    HWND hdlg = nullptr;
    SpinnerControl* spinner = nullptr;
    QLineEdit* edit = nullptr;
    CustButton* button = nullptr;
    CustEdit* custEdit = nullptr;
    ColorSwatch* swatch = nullptr;
    QCheckBox* check = nullptr;
    QLabel* label = nullptr;
    QPushButton* push = nullptr;
};

TEST_F(LegacyDialog, ItemsAreFoundByIdAtAnyDepth)
{
    EXPECT_EQ(GetDlgItem(hdlg, IDC_SPIN), spinner);
    EXPECT_EQ(GetDlgItem(hdlg, IDC_SWATCH), swatch);
    EXPECT_EQ(GetDlgItem(hdlg, 999), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, IDC_SPIN), nullptr);
    EXPECT_EQ(GetDlgItemId(button), IDC_BUTTON);

    // Missing items, and items of another kind, give 0, false or the empty text and change nothing.
    EXPECT_EQ(GetSpinnerInt(hdlg, IDC_EDIT), 0);
    EXPECT_EQ(GetSpinnerFloat(hdlg, 999), 0.0f);
    EXPECT_FALSE(IsCustButtonChecked(hdlg, IDC_SPIN));
    EXPECT_EQ(std::wstring(GetCustEditText(hdlg, IDC_EDIT)), L"");
    // These four setters have no check of their own: they pass by returning normally on an item of
    // the wrong kind or a null dialog.
    SetSpinnerFloat(hdlg, IDC_BUTTON, 3.0f, true);
    SetCustButtonText(hdlg, IDC_SPIN, L"x");
    SetColorSwatchColor(nullptr, IDC_SWATCH, 5);
    SetCheckBox(hdlg, IDC_EDIT, BST_CHECKED);
}

TEST_F(LegacyDialog, SpinnersKeepValuesOutsideLimitsSetWithoutClamping)
{
    // The value goes in before the limits, so 20 already lies outside 0 to 10 when they are set.
    spinner->SetValue(20, false);
    SetupIntSpinner(hdlg, IDC_EDIT, IDC_SPIN, 0, 10);
    EXPECT_EQ(GetSpinnerInt(hdlg, IDC_SPIN), 20) << "limits set without clamping keep the value";
    EXPECT_EQ(spinner->LinkedEdit(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("20"));

    // A change by the user is held to the limits.
    SignalCount changed(spinner, &SpinnerControl::valueChanged);
    // setText does not emit editingFinished, so the test emits it as if the user had left the
    // field. 42 is then cut to 10, the edit is rewritten to match, and one valueChanged goes out.
    edit->setText(QStringLiteral("42"));
    emit edit->editingFinished();
    EXPECT_EQ(GetSpinnerInt(hdlg, IDC_SPIN), 10);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    EXPECT_EQ(changed.count(), 1);
    spinner->Step(-1);
    EXPECT_EQ(GetSpinnerInt(hdlg, IDC_SPIN), 9);
    // Text that is no number leaves the value at 9, and the edit gets that value back.
    edit->setText(QStringLiteral("not a number"));
    emit edit->editingFinished();
    EXPECT_EQ(GetSpinnerInt(hdlg, IDC_SPIN), 9);
    EXPECT_EQ(edit->text(), QStringLiteral("9"));

    SetupFloatSpinnerRange(hdlg, IDC_EDIT, IDC_SPIN, -1.0f, 1.0f, 0.25f);
    EXPECT_EQ(spinner->GetScale(), 0.25f);
    EXPECT_EQ(spinner->GetEditType(), SpinnerControl::EditFloat);
    // The edits and steps above raised the count, so it starts again from 0 before the check for
    // silence.
    changed.clear();
    SetSpinnerFloat(hdlg, IDC_SPIN, 0.5f, true);
    EXPECT_EQ(GetSpinnerFloat(hdlg, IDC_SPIN), 0.5f);
    EXPECT_TRUE(spinner->GetKeyBrackets());
    EXPECT_EQ(changed.count(), 0) << "SetSpinnerFloat does not notify";
    // 0.5 plus two steps of 0.25 is 1.0, just the upper limit. These numbers are exact in binary,
    // so plain equality holds.
    spinner->Step(1);
    spinner->Step(1);
    EXPECT_EQ(GetSpinnerFloat(hdlg, IDC_SPIN), 1.0f);

    // This variant takes no limits and replaces the earlier -1 to 1 with minus and plus infinity.
    SetupFloatSpinner(hdlg, IDC_EDIT, IDC_SPIN, 0.1f);
    EXPECT_TRUE(std::isinf(spinner->GetMin()) && spinner->GetMin() < 0);
    EXPECT_TRUE(std::isinf(spinner->GetMax()) && spinner->GetMax() > 0);

    SetSpinnerEnabled(hdlg, IDC_SPIN, false);
    EXPECT_FALSE(spinner->isEnabled());
    // The spinner's id comes first here, while the set-up functions take the edit's id first;
    // swapped ids would name items of the wrong kind.
    EnableSpinnerAndEdit(hdlg, IDC_SPIN, IDC_EDIT, false);
    EXPECT_FALSE(edit->isEnabled());
    EnableSpinnerAndEdit(hdlg, IDC_SPIN, IDC_EDIT, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(spinner->isEnabled());
}

TEST_F(LegacyDialog, CustomButtonsEditsAndSwatches)
{
    MakeCheckButton(hdlg, IDC_BUTTON);
    EXPECT_EQ(button->GetType(), CustButton::CheckButton);
    EXPECT_TRUE(button->isCheckable());
    SetCustButtonCheck(hdlg, IDC_BUTTON, true);
    EXPECT_TRUE(IsCustButtonChecked(hdlg, IDC_BUTTON));
    SetCustButtonEnabled(hdlg, IDC_BUTTON, false);
    EXPECT_FALSE(button->isEnabled());
    SetCustButtonText(hdlg, IDC_BUTTON, L"Mirror");
    EXPECT_EQ(button->text(), QStringLiteral("Mirror"));
    SetCustButtonTooltip(hdlg, IDC_BUTTON, L"Mirror the pose");
    EXPECT_EQ(button->toolTip(), QStringLiteral("Mirror the pose"));

    // Icons: the product's icons are named under "Veltrik\"; a negative size is 70 % of the button's height.
    button->resize(40, 20);
    // 70 % of the height 20 gives 14 pixels; the width 40 plays no part. The text argument becomes
    // the tooltip, and the earlier caption "Mirror" is cleared.
    SetCustButtonProductIcon(hdlg, IDC_BUTTON, L"Pick", L"pick_node", -1);
    EXPECT_EQ(button->IconName(), QStringLiteral("Veltrik\\pick_node"));
    EXPECT_EQ(button->IconPixels(), QSize(14, 14));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Pick"));
    EXPECT_EQ(button->text(), QString());
    // Here the icon name is used as given, with no prefix, and a positive size is taken as pixels,
    // even though 24 is more than the button's height.
    SetCustButtonIcon(hdlg, IDC_BUTTON, L"Other", L"Common\\other", 24);
    EXPECT_EQ(button->IconName(), QStringLiteral("Common\\other"));
    EXPECT_EQ(button->IconPixels(), QSize(24, 24));

    SetCustEditText(hdlg, IDC_CUSTEDIT, L"r_hand");
    EXPECT_EQ(std::wstring(GetCustEditText(hdlg, IDC_CUSTEDIT)), L"r_hand");
    SetColorSwatchColor(hdlg, IDC_SWATCH, RGB(10, 20, 30));
    EXPECT_EQ(swatch->GetColor(), RGB(10, 20, 30));
}

TEST_F(LegacyDialog, PlainWindowsChangeOnlyWhenTheyDiffer)
{
    EnableDlgItem(hdlg, IDC_LABEL, false);
    EXPECT_FALSE(label->isEnabled());
    EnableAndRedrawDlgItem(hdlg, IDC_LABEL, true);
    EXPECT_TRUE(label->isEnabled());
    EnableChildWindows(hdlg, false);
    EXPECT_FALSE(swatch->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EnableChildWindows(hdlg, true);
    EXPECT_TRUE(swatch->isEnabled());

    // Four calls make three changes: unchecked to checked, checked to indeterminate, and back to
    // unchecked. The repeated BST_CHECKED adds none.
    SignalCount toggles(check, &QCheckBox::stateChanged);
    SetCheckBox(hdlg, IDC_CHECK, BST_CHECKED);
    SetCheckBox(hdlg, IDC_CHECK, BST_CHECKED);
    EXPECT_EQ(check->checkState(), Qt::Checked);
    SetCheckBox(hdlg, IDC_CHECK, BST_INDETERMINATE);
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    SetCheckBox(hdlg, IDC_CHECK, BST_UNCHECKED);
    EXPECT_EQ(toggles.count(), 3);

    SignalCount edits(custEdit, &QLineEdit::textChanged);
    SetWindowTextIfChanged(ToHWND(custEdit), L"same");
    SetWindowTextIfChanged(ToHWND(custEdit), L"same");
    EXPECT_EQ(edits.count(), 1) << "the same text is not set again";
    SetWindowTextIfChanged(ToHWND(label), L"Label");
    EXPECT_EQ(label->text(), QStringLiteral("Label"));
    SetWindowTextIfChanged(ToHWND(push), L"Apply");
    EXPECT_EQ(push->text(), QStringLiteral("Apply"));
    SignalCount titles(&dlg, &QWidget::windowTitleChanged);
    SetWindowTextIfChanged(hdlg, L"Import");
    SetWindowTextIfChanged(hdlg, L"Import");
    EXPECT_EQ(titles.count(), 1);
    // A null window or a null text is ignored, so the title set before stays.
    SetWindowTextIfChanged(nullptr, L"x");
    SetWindowTextIfChanged(hdlg, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Import"));
}

TEST(LegacyHelpers, MessageBoxesAndFolders)
{
    auto& ui = OrvaneSDK::GetHostUI();
    // The host UI is shared between tests, so it is reset before and after: a leftover message
    // would break the count of 1.
    ui.Reset();
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Button(IDYES));
    EXPECT_EQ(ShowMessageBox(nullptr, L"Replace the pose?", L"Pose Kit", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, L"Replace the pose?");
    EXPECT_EQ(ui.Messages()[0].title, L"Pose Kit");
    EXPECT_EQ(ui.Messages()[0].flags, MB_YESNO | MB_ICONQUESTION);
    ui.Reset();

    frametest::TempDir dir;
    EXPECT_TRUE(DirectoryExists(dir.path().wstring().c_str()));
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is looked up.
    std::ofstream(dir.path() / "file.txt") << "x";
    EXPECT_FALSE(DirectoryExists(dir.File("file.txt").c_str())) << "a file is no folder";
    EXPECT_FALSE(DirectoryExists(dir.File("missing").c_str()));
    EXPECT_FALSE(DirectoryExists(L""));
    EXPECT_FALSE(DirectoryExists(nullptr));
}

}  // namespace
