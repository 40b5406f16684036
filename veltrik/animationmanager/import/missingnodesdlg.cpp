/*
 * Asks whether an import may go on although required bones were not found, and turns the reply
 * into a three-way answer. AskMissingNodes picks the route: a modal Qt dialog when the host has a
 * GUI and a widget application, otherwise a message through the host UI service. On the dialog
 * route the type name and the bone list are filled in between construction and exec.
 * RunMissingNodesDialog narrows the answer to a bool.
 */
#include "animationmanager/import/missingnodesdlg.h"

#include "animationmanager/import/skeletonpresets.h"

#include <orvane/core.h>
#include <orvane/hostui.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Veltrik {

namespace {
// Looks strings up under the fixed context "MissingNodesDialog"; translations must be filed under
// that name to be found.
QString Tr(const char* s) { return QCoreApplication::translate("MissingNodesDialog", s); }
}  // namespace

// Builds the widgets with an empty type label and an empty list, which the caller fills before
// exec. Widgets are children of the dialog, and spacers and inner layouts pass to the layout they
// are added to, so nothing here needs deleting by hand.
MissingNodesQtDialog::MissingNodesQtDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName("MissingNodesDialog");
    resize(420, 300);
    setWindowTitle(Tr("Error Importing Animation"));
    setModal(true);

    auto* main = new QVBoxLayout(this);
    main->setObjectName("verticalLayoutMain");

    auto* top = new QHBoxLayout();
    top->setObjectName("horizontalLayoutTop");
    auto* icon = new QLabel(this);
    icon->setObjectName("lblIcon");
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    icon->setMinimumSize(32, 32);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32, QIcon::Normal, QIcon::Off));
    top->addWidget(icon);
    top->addItem(new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* message = new QLabel(Tr("Required skeleton elements are missing or could not be found. Please ensure the "
                                  "correct skeleton type is selected and that the file contains a valid skeleton."),
                               this);
    message->setObjectName("lblMessage");
    message->setWordWrap(true);
    top->addWidget(message);
    main->addLayout(top);
    main->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* typeRow = new QHBoxLayout();
    typeRow->setObjectName("horizontalLayoutSkeletonType");
    auto* typeLabel = new QLabel(Tr("Skeleton Type:"), this);
    typeLabel->setObjectName("lblSkeletonTypeLabel");
    typeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    typeRow->addWidget(typeLabel);
    lblSkeletonType = new QLabel(this);
    lblSkeletonType->setObjectName("lblSkeletonType");
    typeRow->addWidget(lblSkeletonType);
    main->addLayout(typeRow);
    main->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* listLabel = new QLabel(Tr("Missing Elements:"), this);
    listLabel->setObjectName("lblMissingElements");
    main->addWidget(listLabel);
    txtMissingNodes = new QTextEdit(this);
    txtMissingNodes->setObjectName("txtMissingNodes");
    txtMissingNodes->setReadOnly(true);
    main->addWidget(txtMissingNodes);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName("horizontalLayoutButtons");
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* ok = new QPushButton(Tr("Ok"), this);
    ok->setObjectName("btnOK");
    auto* cancel = new QPushButton(Tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    main->addLayout(buttons);

    // The slot that ends the dialog decides what exec returns: Accepted becomes GoOn, and
    // Rejected, which closing the window gives too, becomes Stop.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MissingNodesQtDialog::SetSkeletonTypeName(const std::wstring& name)
{
    lblSkeletonType->setText(QString::fromStdWString(name));
}

QString MissingNodesQtDialog::SkeletonTypeName() const { return lblSkeletonType->text(); }

QString MissingNodesQtDialog::MissingNodesText() const { return txtMissingNodes->toPlainText(); }

void MissingNodesQtDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The margin follows the host's UI scale and is set again at each show: a factor of 1.5 gives
    // 12 pixels on each side.
    const int m = static_cast<int>(8 * OrvaneSDK::GetUIScaleFactor());
    if (layout())
        layout()->setContentsMargins(m, m, m, m);
}

// Replaces the whole list, so an empty vector clears it. The names go in as plain text, which
// keeps characters such as "<" from being read as markup. A null dialog is ignored.
void SetMissingNodeList(MissingNodesQtDialog* dialog, const std::vector<std::wstring>& names)
{
    if (!dialog)
        return;
    QStringList lines;
    for (const auto& n : names)
        lines << QString::fromStdWString(n);
    dialog->txtMissingNodes->setPlainText(lines.join('\n'));
}

MissingNodesAnswer AskMissingNodes(int skeletonType, const std::vector<std::wstring>& names)
{
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    // Widgets need a QApplication; a missing or a plain core application takes the message route
    // even if the host reports GUI mode.
    if (!ui.GuiMode() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::wstring text = L"Required skeleton elements are missing or could not be found.\nSkeleton Type: " +
                            GetSkeletonPresetName(skeletonType) + L"\nMissing Elements:";
        for (const auto& n : names)
            text += L"\n" + n;
        const int button = ui.MessageBox(text, L"Error Importing Animation", MB_OKCANCEL | MB_ICONWARNING);
        // The button alone cannot tell a queued reply from the service's default, so the newest
        // log entry is asked for its source. With an empty log the button counts as a real answer.
        if (!ui.Log().empty() && ui.Log().back().source == OrvaneSDK::UISource::Default)
            return MissingNodesAnswer::Unanswered;
        return button == IDOK ? MissingNodesAnswer::GoOn : MissingNodesAnswer::Stop;
    }
    MissingNodesQtDialog dialog(GetCOREInterface() ? GetCOREInterface()->GetMainWindow() : nullptr);
    dialog.SetSkeletonTypeName(GetSkeletonPresetName(skeletonType));
    SetMissingNodeList(&dialog, names);
    return dialog.exec() == QDialog::Accepted ? MissingNodesAnswer::GoOn : MissingNodesAnswer::Stop;
}

bool RunMissingNodesDialog(int skeletonType, const std::vector<std::wstring>& names)
{
    // Stop and Unanswered both come out as false; callers that must tell them apart use
    // AskMissingNodes.
    return AskMissingNodes(skeletonType, names) == MissingNodesAnswer::GoOn;
}

}  // namespace Veltrik
