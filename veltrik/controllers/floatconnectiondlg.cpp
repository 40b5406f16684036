/*
 * Runs the track dialog of FloatConnection and hands that class a function that makes one. A full
 * refresh from the controller re-reads the dimensions, rewrites the widgets and ends in UpdateUI,
 * which shows just the groups of the chosen transform. The dialog keeps a raw controller pointer,
 * so the button handlers, the refresh and the curve messages first ask LiveController whether it
 * may still be used. Edits in the curve window come in through nativeEvent, which updates the
 * controller and redraws the views.
 */
#include "controllers/floatconnectiondlg.h"

#include "qtutils.h"
#include "ui_FloatConnectionDialog.h"

#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/qtwidgets.h>
#include <orvane/scriptbridge.h>

#include <QComboBox>
#include <QLayout>
#include <QPushButton>

#include <cwctype>

namespace {

FloatConnectionDialogLink* MakeDialog(FloatConnection* owner, IParamBlock2* pblock, HWND parent,
                                      const MCHAR* trackName) {
    auto* dlg = new FloatConnectionTrackDlg(owner, pblock, parent, owner ? owner->GetSourceDim() : nullptr,
                                            owner ? owner->GetOwnDim() : nullptr, trackName);
    return dlg;
}

// The constructor of this static object runs while the library loads, so the maker is in place
// without an explicit call.
struct InstallMaker {
    InstallMaker() { FloatConnectionTrackDlg::Install(); }
} installMaker;

void Redraw(DWORD flags) {
    if (Interface* ip = GetCOREInterface()) ip->RedrawViews(ip->GetTime(), flags);
}

}  // namespace

void FloatConnectionTrackDlg::Install() { FloatConnection::SetDialogMaker(&MakeDialog); }

FloatConnectionTrackDlg::FloatConnectionTrackDlg(FloatConnection* c, IParamBlock2* pblock, HWND parent,
                                                 ParamDimension* srcDim, ParamDimension* own, const wchar_t* title)
    : QtTrackDlg(pblock, parent, title, 300) {
    sourceDim = srcDim;
    ownDim = own;
    controller = c;
    // The shared token is kept beside the raw pointer because the controller can go before the
    // dialog does; a null inside the token marks that.
    controllerToken = c ? c->LifeToken() : nullptr;
    // No transform has index -1, so the first UpdateUI counts as a change and fits the height.
    lastTransform = -1;
    curveDrag = false;
    ui = std::make_unique<Ui::FloatConnectionDialog>();
    ui->setupUi(this);
    FillComboBox(ui->transform,
                 {QObject::tr("None"), QObject::tr("Offset / Weight"), QObject::tr("Range"), QObject::tr("Curve")},
                 0);
    // Comes after setupUi and FillComboBox, so the widgets and the combo entries exist when they
    // are bound.
    BindWidgets(this);
    QObject::connect(ui->btnTargetTrack, &QPushButton::clicked, this, [this] { OnPickTrack(); });
    QObject::connect(ui->btnEditCurve, &QPushButton::clicked, this, [this] { OnEditCurve(); });
    QObject::connect(ui->use_time_offset, &QCheckBox::toggled, ui->time_offset, &QWidget::setEnabled);
}

// After LinkClose there is no live controller, so DialogGone is sent only when the dialog goes by
// another way.
FloatConnectionTrackDlg::~FloatConnectionTrackDlg() {
    if (FloatConnection* c = LiveController()) c->DialogGone(this);
}

FloatConnection* FloatConnectionTrackDlg::LiveController() const {
    if (!controller || !controllerToken || *controllerToken == nullptr) return nullptr;
    return controller;
}

// The link is cut before CloseDlg so that the destructor finds no controller and doesn't call back
// into the one that is closing it.
void FloatConnectionTrackDlg::LinkClose() {
    controller = nullptr;
    controllerToken.reset();
    CloseDlg();
}

HWND FloatConnectionTrackDlg::LinkWindow() { return OrvaneSDK::WidgetHWnd(this); }

// Answers from the cached pointers, which follow a newly picked source only once Refresh has read
// them again.
ParamDimension* FloatConnectionTrackDlg::GetParamDim(ParamID id) {
    switch (id) {
        case FloatConnection::fc_offset:
        case FloatConnection::fc_output_min:
        case FloatConnection::fc_output_max:
            return ownDim;
        case FloatConnection::fc_input_min:
        case FloatConnection::fc_input_max:
            return sourceDim;
        default:
            return QtTrackDlg::GetParamDim(id);
    }
}

// The dimensions are renewed first, so a GetParamDim call made during UpdateAllParams gets the
// current ones.
void FloatConnectionTrackDlg::Refresh() {
    if (FloatConnection* c = LiveController()) {
        sourceDim = c->GetSourceDim();
        ownDim = c->GetOwnDim();
    }
    UpdateAllParams();
    UpdateUI();
}

QString FloatConnectionTrackDlg::AssignedText() const {
    FloatConnection* c = LiveController();
    QString name;
    if (c && c->GetSourceOwner()) {
        ReferenceTarget* owner = c->GetSourceOwner();
        name = QString::fromStdWString(OrvaneSDK::ScriptBridge::ScriptPathOf(owner));
        const int index = c->GetSourceIndex();
        if (index >= 0) {
            // A name with anything but letters and digits is quoted: "Height" gives .Height, "X
            // Position" gives .'X Position'. A negative index leaves the owner's path alone.
            const WStr sub = index < owner->NumSubs() ? owner->SubAnimName(index) : WStr();
            bool plain = true;
            for (wchar_t ch : sub)
                if (!std::iswalnum(static_cast<wint_t>(ch))) plain = false;
            const QString s = QString::fromStdWString(sub);
            name += QStringLiteral(".") + (plain ? s : QStringLiteral("'") + s + QStringLiteral("'"));
        }
    }
    return name.isEmpty() ? QObject::tr("Assigned to: Constant: 0") : QObject::tr("Assigned to: %1").arg(name);
}

void FloatConnectionTrackDlg::UpdateUI() {
    IParamBlock2* pb = GetParamBlock();
    if (!pb || !LiveController()) return;
    const int m = pb->GetInt(FloatConnection::fc_transform, 0);
    const bool changed = m != lastTransform;
    lastTransform = m;
    ui->groupOffsetWeight->setVisible(m == FloatConnection::kOffsetWeight);
    ui->groupRange->setVisible(m == FloatConnection::kRange);
    ui->groupCurve->setVisible(m == FloatConnection::kCurve);
    ui->clamp->setVisible(m == FloatConnection::kRange || m == FloatConnection::kCurve);
    ui->time_offset->setEnabled(pb->GetInt(FloatConnection::fc_use_time_offset, 0) != 0);
    ui->lblAssignedTo->setText(AssignedText());
    // The height is refitted only when the transform changed, so other refreshes keep the user's
    // size. The layout is activated first so that the size hint reflects the groups just shown or
    // hidden; the width stays.
    if (changed) {
        if (layout()) layout()->activate();
        resize(width(), minimumSizeHint().height());
    }
}

void FloatConnectionTrackDlg::OnPickTrack() {
    if (FloatConnection* c = LiveController()) c->PickSourceTrack();
}

void FloatConnectionTrackDlg::OnEditCurve() {
    FloatConnection* c = LiveController();
    if (!c || !GetParamBlock()) return;
    ICurveCtl* cc = c->GetCurveControl();
    if (!cc) return;
    cc->SetActive(TRUE);
    // A fresh curve is zoomed to its extents once; clearing the flag lets later openings skip the
    // zoom.
    if (c->CurveFresh()) {
        cc->ZoomExtents();
        c->ClearCurveFresh();
    }
    if (!c->GetDialog()) {
        c->curveWindow = nullptr;
        return;
    }
    // Makes this dialog's window the receiver of the editor's WM_CC messages, which nativeEvent
    // handles.
    cc->SetMessageSink(OrvaneSDK::WidgetHWnd(this));
    c->curveWindow = cc->GetHWND();
}

bool FloatConnectionTrackDlg::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType != QByteArrayLiteral("orvane_MSG") || !message) return QWidget::nativeEvent(eventType, message, result);
    const auto* msg = static_cast<const MSG*>(message);
    // The curve range is synchronized before the dependents are told, so they re-evaluate against
    // the updated range.
    auto changed = [this] {
        if (FloatConnection* c = LiveController()) {
            c->SyncCurveRange();
            c->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
    };
    switch (msg->message) {
        // A drag is bracketed: REDRAW_BEGIN on button down, REDRAW_INTERACTIVE for each change
        // while curveDrag is set, REDRAW_END on button up. A change outside a drag gets one normal
        // redraw.
        case WM_CC_LBUTTONDOWN:
            curveDrag = true;
            Redraw(REDRAW_BEGIN);
            return true;
        case WM_CC_CHANGE_CURVEPT:
        case WM_CC_CHANGE_CURVETANGENT:
        case WM_CC_INSERT_CURVEPT:
        case WM_CC_DEL_CURVEPT:
            changed();
            Redraw(curveDrag ? REDRAW_INTERACTIVE : REDRAW_NORMAL);
            return true;
        case WM_CC_LBUTTONUP:
            // A button up with no drag under way is left to the base class, so REDRAW_END is not
            // sent without its REDRAW_BEGIN.
            if (curveDrag) {
                curveDrag = false;
                changed();
                Redraw(REDRAW_END);
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::nativeEvent(eventType, message, result);
}
