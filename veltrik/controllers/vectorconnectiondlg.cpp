/*
 * Builds the track dialog for a vector connection and keeps it in step with the controller and its
 * parameter block. A maker registered at load time picks the dialog class from the owner's
 * superclass; the constructor sets up the form, and RefreshTarget updates what depends on the
 * current parameters and source. Dialog and controller know each other, so the destructor reports
 * back only while the controller pointer is still set.
 */
#include "controllers/vectorconnectiondlg.h"

#include "ui_VectorConnectionDialog.h"

#include <orvane/qtwidgets.h>
#include <orvane/scriptbridge.h>

#include <QLayout>

#include <cwctype>

namespace {

VectorConnectionDialogLink* MakeDialog(VectorConnection* owner, IParamBlock2* pblock, HWND parent,
                                       const MCHAR* trackName)
{
    // A null owner counts as 0 and gets the position dialog, as does any superclass other than
    // rotation or scale.
    switch (owner ? owner->SuperClassID() : 0) {
    case CTRL_ROTATION_CLASS_ID:
        return new RotationConnectionTrackDlg(owner, pblock, parent, trackName);
    case CTRL_SCALE_CLASS_ID:
        return new ScaleConnectionTrackDlg(owner, pblock, parent, trackName);
    default:
        return new PositionConnectionTrackDlg(owner, pblock, parent, trackName);
    }
}

// The connections open their dialogs through this maker once the library is loaded.
struct InstallMaker {
    InstallMaker() { VectorConnection::SetDialogMaker(&MakeDialog); }
} installMaker;

}  // namespace

VectorConnectionTrackDlg::VectorConnectionTrackDlg(VectorConnection* owner, IParamBlock2* pblock, HWND parent,
                                                   const MCHAR* trackName)
    : QtTrackDlg(pblock, parent, trackName, 300), ui(std::make_unique<Ui::VectorConnectionDialog>()),
      controller(owner)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VectorConnectionDialog"));
    ui->setupUi(this);
    if (controller) {
        WStr name;
        controller->GetClassName(name);
        setWindowTitle(QString::fromStdWString(name));
    }
    BindWidgets(this);
    // The pointer is tested at click time because LinkDetach or LinkClose can clear it after the
    // dialog was built.
    connect(ui->btnTargetTrack, &QPushButton::clicked, this, [this]() {
        if (controller)
            controller->PickSourceTrack();
    });
    // toggled fires only on a change, so the field's initial enabling comes from RefreshTarget.
    connect(ui->use_time_offset, &QCheckBox::toggled, ui->time_offset, &QWidget::setEnabled);
}

VectorConnectionTrackDlg::~VectorConnectionTrackDlg()
{
    // Destroyed without the close message (by code): the controller must not keep a dangling dialog.
    if (controller)
        controller->DialogGone(this);
}

void VectorConnectionTrackDlg::LinkClose()
{
    // Cleared before closing so that the destructor does not call DialogGone on the controller
    // that asked for the close.
    controller = nullptr;
    CloseDlg();
}

HWND VectorConnectionTrackDlg::LinkWindow() { return OrvaneSDK::WidgetHWnd(this); }

bool VectorConnectionTrackDlg::LinkIsSender(PartID partID)
{
    // The cast picks the address of the QtTrackDlg base, which can differ from that of the
    // VectorConnectionDialogLink base in the same object.
    return partID == reinterpret_cast<PartID>(static_cast<QtTrackDlg*>(this));
}

QString VectorConnectionTrackDlg::AssignedTrackName(VectorConnection* c)
{
    if (!c || !c->GetSourceOwner())
        return QString();
    ReferenceTarget* owner = c->GetSourceOwner();
    WStr name = OrvaneSDK::ScriptBridge::ScriptPathOf(owner);
    if (name == L"undefined")
        name.clear();
    const int i = c->GetSourceIndex();
    if (i >= 0 && i < owner->NumSubs()) {
        WStr sub = owner->SubAnimName(i);
        bool plain = true;
        // A single space or underscore is enough for quotes: X Position is appended as .'X
        // Position'.
        for (wchar_t ch : sub)
            if (!std::iswalnum(static_cast<wint_t>(ch)))
                plain = false;
        if (!plain)
            sub = L"'" + sub + L"'";
        name += L"." + sub;
    }
    return QString::fromStdWString(name);
}

void VectorConnectionTrackDlg::RefreshTarget()
{
    IParamBlock2* pb = GetParamBlock();
    if (!pb || !controller)
        return;
    const int useWeight = pb->GetInt(VectorConnection::vc_use_weight, 0) ? 1 : 0;
    // -1 marks the first call, which only records the state: going from -1 to 1 is no change, from
    // 0 to 1 is.
    const bool changed = lastUseWeight != -1 && lastUseWeight != useWeight;
    lastUseWeight = useWeight;
    ui->groupWeight->setVisible(useWeight != 0);
    ui->time_offset->setEnabled(pb->GetInt(VectorConnection::vc_use_time_offset, 0) != 0);
    const QString name = AssignedTrackName(controller);
    if (!name.isEmpty())
        ui->lblAssignedTo->setText(QCoreApplication::translate("VectorConnectionDialog", "Assigned to: %1").arg(name));
    else
        ui->lblAssignedTo->setText(QCoreApplication::translate("VectorConnectionDialog", "Assigned to: Constant: 0"));
    if (changed) {
        // The layout is activated first so that the size hint already reflects the group's new
        // visibility; the width is kept.
        if (layout())
            layout()->activate();
        resize(QWidget::width(), minimumSizeHint().height());
    }
}
