// The animation manager rollout and its settings dialog.
#include "animationmanager/animationmanagerrollout.h"

#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagermod.h"
#include "animationmanager/import/motionimport.h"
#include "animationmanager/layers/layersrollout.h"
#include "qtutils.h"
#include "settings.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/notify.h>
#include <orvane/paramblockwidget.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace Veltrik;

// Looks the text up by id in the string table and uses the fallback, read as UTF-8, when the table
// gives null or an empty string, so a missing entry still leaves a readable label.
QString Text(UINT id, const char* fallback)
{
    const MCHAR* s = GetString(id);
    return s && *s ? QString::fromWCharArray(s) : QString::fromUtf8(fallback);
}

// 0 for pose, 1 for track. Each Pose / Track operation button reads it at the moment of the click,
// so a switch takes effect without rewiring the buttons.
int isTrack = 0;
// Set on the first read of the stored choice, so a later call can't overwrite a choice made since
// then.
bool isTrackRead = false;

void WriteIsTrack(void*, NotifyInfo*) { WriteProfileInt(L"AnimationManager", L"isTrack", isTrack); }

// Call this before any use of isTrack. The shutdown write is registered only here, after the
// stored value is in, so a session that never touched the setting doesn't write its initial 0 over
// the saved choice. Any stored non-zero number counts as 1.
void ReadIsTrackOnce()
{
    if (isTrackRead)
        return;
    isTrackRead = true;
    isTrack = ReadProfileInt(L"AnimationManager", L"isTrack") != 0 ? 1 : 0;
    RegisterNotification(WriteIsTrack, nullptr, NOTIFY_SYSTEM_SHUTDOWN);
}

// ---------------------------------------------------------------- the rollout
class AnimationManagerQtRollout : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    AnimationManagerQtRollout()
    {
        setObjectName("AnimationManagerRollout");
        setWindowTitle("Animation Manager");
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* main = new QVBoxLayout(this);
        main->setObjectName("verticalLayoutMain");
        // Adds a horizontal row to the parent. A negative spacing keeps the style's default. With
        // centred, only the leading stretch is added here: the caller must add the closing one
        // after its last button, or the row sits at the right edge, as the header with the
        // settings button does.
        auto row = [&](QBoxLayout* parent, const char* name, bool centred, int spacing) {
            auto* l = new QHBoxLayout;
            l->setObjectName(name);
            if (spacing >= 0)
                l->setSpacing(spacing);
            parent->addLayout(l);
            if (centred)
                l->addStretch();
            return l;
        };
        // The action is a plain function pointer, so the lambdas passed in can't capture anything;
        // they get their state from namespace-scope variables such as isTrack.
        auto button = [&](QHBoxLayout* l, const char* name, const char* icon, UINT tip, const char* fallback,
                          void (*run)()) {
            auto* b = new QPushButton(this);
            b->setObjectName(name);
            SetupIconButton(b, QString::fromUtf8(icon), Text(tip, fallback), 24, 6);
            l->addWidget(b);
            connect(b, &QPushButton::clicked, this, [run] { run(); });
            return b;
        };
        auto* header = row(main, "horizontalLayoutHeader", true, 0);
        auto* settings = new QPushButton(this);
        settings->setObjectName("btnSettings");
        SetupIconButton(settings, "Veltrik/Settings", Text(935, "Settings"), 24, 0);
        header->addWidget(settings);
        connect(settings, &QPushButton::clicked, this, [] { OpenAnimationManagerSettingsDialog(); });

        auto* full = new QGroupBox("Full Rig Animation", this);
        full->setObjectName("grpFullRig");
        main->addWidget(full);
        auto* fullRow = new QHBoxLayout(full);
        fullRow->setObjectName("horizontalLayoutFullRig");
        fullRow->setSpacing(0);
        fullRow->addStretch();
        // The three full-rig buttons ignore the Pose / Track choice: their flags are constants.
        button(fullRow, "btnRigLoad", "Veltrik/Load", 933, "Load Rig Animation", [] { LoadAnimationFileDlg(0x49); });
        button(fullRow, "btnRigSave", "Veltrik/Save", 934, "Save Rig Animation", [] { SaveAnimationFileDlg(0x09); });
        button(fullRow, "btnRigImport", "Veltrik/Import", 1017, "Import Animation / Mocap", [] { ImportAnimationDlg(); });
        fullRow->addStretch();

        auto* pt = new QGroupBox("Pose / Track", this);
        pt->setObjectName("grpPoseTrack");
        main->addWidget(pt);
        auto* ptLayout = new QVBoxLayout(pt);
        ptLayout->setObjectName("verticalLayoutPoseTrack");
        auto* type = row(ptLayout, "horizontalLayoutType", false, -1);
        pose = new QPushButton("Pose", this);
        pose->setObjectName("btnTypePose");
        pose->setCheckable(true);
        track = new QPushButton("Track", this);
        track->setObjectName("btnTypeTrack");
        track->setCheckable(true);
        type->addWidget(pose);
        type->addWidget(track);
        // The buttons listen to clicked, not toggled, because RefreshType sets their checked state
        // from code and that must not come back as a user's choice. RefreshType also restores the
        // check when the user clicks the button that is already active, which Qt would otherwise
        // switch off.
        connect(pose, &QPushButton::clicked, this, [this] { SetAnimationManagerIsTrack(0); RefreshType(); });
        connect(track, &QPushButton::clicked, this, [this] { SetAnimationManagerIsTrack(1); RefreshType(); });
        auto* ops = row(ptLayout, "horizontalLayoutPoseOps", true, 0);
        // In this row the track flags are the pose flags with 0x800001 added: copy and save go
        // from 0 to 0x800001, paste from 0x8 to 0x800009, paste mirror from 0x88 to 0x800089, load
        // from 0x48 to 0x800049. Keep both values of a pair in step when changing one.
        button(ops, "btnCopy", "Veltrik/Copy", 930, "Copy", [] { CopyAnimationShowingFailure(isTrack ? 0x800001 : 0); });
        button(ops, "btnPaste", "Veltrik/Paste", 929, "Paste",
               [] { PasteAnimation(isTrack ? 0x800009 : 0x8); });
        button(ops, "btnPasteMirror", "Veltrik/Paste_Mirror", 928, "Paste Mirror",
               [] { PasteAnimation(isTrack ? 0x800089 : 0x88); });
        button(ops, "btnLoad", "Veltrik/Load", 931, "Load",
               [] { LoadAnimationFileDlg(isTrack ? 0x800049 : 0x48); });
        button(ops, "btnSave", "Veltrik/Save", 932, "Save", [] { SaveAnimationFileDlg(isTrack ? 0x800001 : 0); });
        ops->addStretch();

        auto* keys = row(main, "horizontalLayoutKeyOps", true, 0);
        button(keys, "btnSelectAllRig", "Veltrik/SelectAll", 866, "Select All Rig", [] { SelectAllRig(0); });
        button(keys, "btnAddKey", "Veltrik/AddKey", 843, "Add Key", [] { AddKey(0); });
        button(keys, "btnDelKey", "Veltrik/DeleteKey", 845, "Delete Key", [] { DeleteKey(0); });
        button(keys, "btnDelAllKeys", "Veltrik/DeleteAllKeys", 927, "Delete All Keys", [] { DeleteAllKeys(0); });
        button(keys, "btnReset", "Veltrik/Reset", 846, "Reset", [] { Reset(0); });
        keys->addStretch();
        auto* utils = row(main, "horizontalLayoutUtils", true, 0);
        button(utils, "btnPoseKit", "Veltrik/Poses", 871, "Open Pose Kit", [] { OpenPoseKit(); });
        button(utils, "btnUIPanel", "Veltrik/UIPanel", 870, "Open UI Panel", [] { OpenUIPanel(); });
        utils->addStretch();
        SetupRolloutWidgets(this);
        RefreshType();
    }

    // The page shows no parameter block, so the block hooks are empty; its one changing state is
    // isTrack, which UpdateUI shows again.
    void SetParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateUI(TimeValue) override { RefreshType(); }
    void UpdateParameterUI(TimeValue, ParamID, int) override {}

    // Derives both checks from isTrack, so exactly one of the two buttons is down afterwards,
    // whatever the click did to them.
    void RefreshType()
    {
        updating = true;
        track->setChecked(isTrack != 0);
        pose->setChecked(isTrack == 0);
        updating = false;
    }

private:
    QPushButton* pose = nullptr;
    QPushButton* track = nullptr;
    bool updating = false;
};

// Becomes null by itself when the widget is destroyed elsewhere, so ShowAnimationManagerRollup
// then builds a new page and SetAnimationManagerIsTrack skips the refresh.
QPointer<AnimationManagerQtRollout> rollout;

// ---------------------------------------------------------------- the settings dialog
void RefreshDialogCallback(void*, NotifyInfo*) { UpdateAnimationManagerSettingsDialog(); }

// Edits the block of the one selected node's modifier. A user's edit goes from a widget signal to
// a SetModParam function, which looks the selection up again and writes only a changed value;
// UpdateUI carries values the other way, from the block into the widgets. The dialog deletes
// itself on close.
class AnimationManagerSettingsQtDialog : public QWidget {
public:
    explicit AnimationManagerSettingsQtDialog(QWidget* parent)
        : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    {
        setObjectName("AnimationManagerSettingsDialog");
        setWindowTitle("Animation Manager");
        auto* main = new QVBoxLayout(this);
        auto* tagsLayout = new QVBoxLayout;
        tagsLayout->setObjectName("verticalLayoutTags");
        auto* lblTags = new QLabel("Tags: (Comma separated)", this);
        lblTags->setObjectName("lblTags");
        txtTags = new QLineEdit(this);
        txtTags->setObjectName("txtTags");
        tagsLayout->addWidget(lblTags);
        tagsLayout->addWidget(txtTags);
        main->addLayout(tagsLayout);

        auto* retarget = new QHBoxLayout;
        retarget->setObjectName("horizontalLayoutRetarget");
        chkUseRetargetSize = Check("chkUseRetargetSize", "Retarget Size:");
        spinRetargetSize = new OrvaneSDK::QorvaneDoubleSpinBox(this);
        spinRetargetSize->setObjectName("spinRetargetSize");
        spinRetargetSize->setDecimals(3);
        spinRetargetSize->setRange(0.0, 1000000.0);
        spinRetargetSize->setSingleStep(1.0);
        retarget->addWidget(chkUseRetargetSize);
        retarget->addWidget(spinRetargetSize);
        main->addLayout(retarget);

        auto* lblMirrorNode = new QLabel("Mirror Node:", this);
        lblMirrorNode->setObjectName("lblMirrorNode");
        main->addWidget(lblMirrorNode);
        auto* mirrorRow = new QHBoxLayout;
        mirrorRow->setObjectName("horizontalLayoutMirrorNode");
        btnMirrorNode = new QPushButton("None", this);
        btnMirrorNode->setObjectName("btnMirrorNode");
        btnMirrorNode->setCheckable(true);
        chkUseMirrorNode = Check("chkUseMirrorNode", "");
        mirrorRow->addWidget(btnMirrorNode);
        mirrorRow->addWidget(chkUseMirrorNode);
        main->addLayout(mirrorRow);

        auto* axes = new QGroupBox("Mirror Axes:", this);
        axes->setObjectName("grpMirrorAxes");
        auto* axesLayout = new QVBoxLayout(axes);
        axesLayout->setObjectName("verticalLayoutMirrorAxes");
        chkMirrorPos = Check("chkMirrorPos", "Position:");
        chkMirrorRot = Check("chkMirrorRot", "Rotation:");
        // AxisRow creates the three buttons and stores them in posAxis; the second call does the
        // same for rotAxis. Both must run before UpdateUI, which uses every entry without a null
        // test.
        AxisRow(axesLayout, "horizontalLayoutMirrorPos", "layoutMirrorPosButtons", chkMirrorPos, "mirror_pos_axis",
                posAxis, am_mirror_pos_axis);
        AxisRow(axesLayout, "horizontalLayoutMirrorRot", "layoutMirrorRotButtons", chkMirrorRot, "mirror_rot_axis",
                rotAxis, am_mirror_rot_axis);
        main->addWidget(axes);

        auto* bottom = new QHBoxLayout;
        bottom->setObjectName("horizontalLayoutBottom");
        chkRoot = Check("chkRoot", "Root");
        auto* close = new QPushButton("Close", this);
        close->setObjectName("btnClose");
        bottom->addWidget(chkRoot);
        bottom->addStretch();
        bottom->addWidget(close);
        main->addLayout(bottom);

        connect(close, &QPushButton::clicked, this, [this] { this->close(); });
        // Qt can send editingFinished on Return and again when the field loses focus. The second
        // one makes no undo step, because SetModParamString finds the text equal to the stored
        // one.
        connect(txtTags, &QLineEdit::editingFinished, this, [this] {
            IParamBlock2* pb = Block();
            if (updating || !pb)
                return;
            SetModParamString(am_tags, txtTags->text().toStdWString());
        });
        // The spinner is enabled here directly so that it follows the click at once; UpdateUI
        // works out the same state from the block.
        connect(chkUseRetargetSize, &QCheckBox::toggled, this, [this](bool on) {
            if (updating)
                return;
            SetModParamBits(am_use_retarget_size, 1, on);
            spinRetargetSize->setEnabled(on);
        });
        connect(spinRetargetSize, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
            if (updating || !Block())
                return;
            // A drag holds its own undo step (interactiveChanged); a typed value makes one.
            SetModParamFloat(am_retarget_size, float(v), !theHold.Holding());
        });
        // A drag sends many valueChanged signals. Beginning the hold here puts them into a single
        // undo step, and since Holding() is then true, the valueChanged handler asks for no step
        // of its own. A cancelled drag drops the hold, which takes back all values written since
        // its start.
        connect(spinRetargetSize, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                [](bool interactive, bool cancelled) {
                    if (interactive)
                        theHold.Begin();
                    else if (cancelled)
                        theHold.Cancel();
                    else
                        theHold.Accept(GetString(862));
                });
        connect(btnMirrorNode, &QPushButton::toggled, this, [this](bool on) {
            if (updating)
                return;
            ToggleQtNodePicker(on, Block(), am_mirror_node, btnMirrorNode);
        });
        connect(chkUseMirrorNode, &QCheckBox::toggled, this, [this](bool on) {
            if (updating)
                return;
            SetModParamBits(am_use_mirror_node, 1, on);
            btnMirrorNode->setEnabled(on);
        });
        connect(chkMirrorPos, &QCheckBox::toggled, this, [this](bool on) {
            if (updating)
                return;
            SetModParamBits(am_use_mirror_pos, 1, on);
            for (auto* b : posAxis)
                b->setEnabled(on);
        });
        connect(chkMirrorRot, &QCheckBox::toggled, this, [this](bool on) {
            if (updating)
                return;
            SetModParamBits(am_use_mirror_rot, 1, on);
            for (auto* b : rotAxis)
                b->setEnabled(on);
        });
        // This handler has no updating test. When UpdateUI sets the box from a stored 0 or 1, the
        // value written back equals the stored one and SetModParam drops it; with no block there
        // is nothing to write to.
        connect(chkRoot, &QCheckBox::toggled, this, [](bool on) { SetModParamBits(am_root, 1, on); });
        // Must stay last: it fills every widget created above.
        UpdateUI();
    }

    IParamBlock2* Block() { return mod ? mod->pblock : nullptr; }

    // Reads the block at time 0 and sets every widget from it. Without a single selected node that
    // has the modifier, pb is null and the dialog stays open with its editing widgets disabled and
    // the default values below.
    void UpdateUI()
    {
        AnimationManagerMod* selected = GetSelectedAnimationManagerMod();
        IParamBlock2* pb = selected ? selected->pblock : nullptr;
        // UpdateUI runs on every refresh, so the context menu is attached only when the modifier
        // or its block is another one than last time. The menu is bound to that one block.
        if (selected != mod || pb != block) {
            mod = selected;
            block = pb;
            if (pb)
                AttachNodeParamContextMenu(btnMirrorNode, pb, am_mirror_node, 0);
        }
        // Raised before the first setter and lowered after the last. A setter added outside this
        // pair would send its signal as if the user had made the edit.
        updating = true;
        QString tags, nodeText = Text(156, "None");
        bool useRetarget = false, useMirrorNode = false, mirrorPos = false, mirrorRot = false, root = false;
        double size = 0.0;
        // -1 matches no button index, so with no block all three buttons of a row are unchecked. A
        // stored 2 checks only the third, z.
        int posA = -1, rotA = -1;
        if (pb) {
            const MCHAR* t = pb->GetStr(am_tags, 0);
            tags = QString::fromWCharArray(t ? t : L"");
            useRetarget = pb->GetInt(am_use_retarget_size, 0) != 0;
            size = pb->GetFloat(am_retarget_size, 0);
            if (INode* n = pb->GetINode(am_mirror_node, 0))
                nodeText = QString::fromWCharArray(n->GetName());
            useMirrorNode = pb->GetInt(am_use_mirror_node, 0) != 0;
            mirrorPos = pb->GetInt(am_use_mirror_pos, 0) != 0;
            mirrorRot = pb->GetInt(am_use_mirror_rot, 0) != 0;
            posA = pb->GetInt(am_mirror_pos_axis, 0);
            rotA = pb->GetInt(am_mirror_rot_axis, 0);
            root = pb->GetInt(am_root, 0) != 0;
        }
        for (QWidget* w : std::initializer_list<QWidget*>{txtTags, chkUseRetargetSize, chkUseMirrorNode, chkMirrorPos,
                                                          chkMirrorRot, chkRoot})
            w->setEnabled(pb != nullptr);
        // Needs both a block and its own switch: a node with the modifier but without Retarget
        // Size ticked shows the size greyed. The mirror node button and the axis buttons follow
        // the same rule.
        spinRetargetSize->setEnabled(pb && useRetarget);
        btnMirrorNode->setEnabled(pb && useMirrorNode);
        for (int i = 0; i < 3; ++i) {
            posAxis[i]->setEnabled(pb && mirrorPos);
            rotAxis[i]->setEnabled(pb && mirrorRot);
            posAxis[i]->setChecked(i == posA);
            rotAxis[i]->setChecked(i == rotA);
        }
        btnMirrorNode->setText(nodeText);
        txtTags->setText(tags);
        chkUseRetargetSize->setChecked(useRetarget);
        chkUseMirrorNode->setChecked(useMirrorNode);
        chkMirrorPos->setChecked(mirrorPos);
        chkMirrorRot->setChecked(mirrorRot);
        chkRoot->setChecked(root);
        // The spinner rounds to three decimals and clamps to its range, so a stored 1.23456 shows
        // as 1.235. The updating flag keeps that rounded number from being written back to the
        // block merely because the dialog was refreshed.
        spinRetargetSize->setValue(size);
        updating = false;
    }

protected:
    // Undoes what OpenAnimationManagerSettingsDialog registered; the function and the null
    // parameter must be the same pair as there, or the callback stays registered.
    void closeEvent(QCloseEvent* e) override
    {
        QWidget::closeEvent(e);
        UnRegisterNotification(RefreshDialogCallback, nullptr, NOTIFY_SELECTIONSET_CHANGED);
        UnRegisterNotification(RefreshDialogCallback, nullptr, NOTIFY_MODPANEL_SEL_CHANGED);
        // theDialog is cleared at once although the deletion waits for the event loop. An open
        // request in between therefore makes a new dialog instead of raising the one about to go,
        // and a second close event doesn't get here again.
        if (theDialog == this) {
            theDialog = nullptr;
            deleteLater();
        }
    }

public:
    // The one open dialog, or null. It also turns null if the main window, its parent, destroys
    // it.
    static QPointer<AnimationManagerSettingsQtDialog> theDialog;

private:
    QCheckBox* Check(const char* name, const char* text)
    {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        c->setObjectName(name);
        return c;
    }

    // Builds one line of the axes group: the check box, then three joined buttons whose pointers
    // go into the caller's array. The array is taken by reference with its size, so only an array
    // of exactly three fits.
    void AxisRow(QVBoxLayout* parent, const char* rowName, const char* buttonsName, QCheckBox* check,
                 const char* prefix, QPushButton* (&buttons)[3], ParamID id)
    {
        auto* row = new QHBoxLayout;
        row->setObjectName(rowName);
        row->addWidget(check);
        auto* group = new QHBoxLayout;
        group->setObjectName(buttonsName);
        group->setSpacing(0);
        static const char* axis[3] = {"x", "y", "z"};
        static const char* tips[3] = {"X Axis", "Y Axis", "Z Axis"};
        for (int i = 0; i < 3; ++i) {
            auto* b = new QPushButton(this);
            // Joins prefix and axis letter, for example "mirror_pos_axis" and "x" to
            // "mirror_pos_axis_x".
            b->setObjectName(QString("%1_%2").arg(prefix, axis[i]));
            b->setCheckable(true);
            b->setToolTip(tips[i]);
            group->addWidget(b);
            buttons[i] = b;
            // The button's index is the stored axis value: 0 X, 1 Y, 2 Z. Both id and i are
            // captured by value because they are gone when the click comes. Listening to clicked
            // means that setChecked in UpdateUI writes nothing, so no updating test is needed.
            connect(b, &QPushButton::clicked, this, [id, i] { SetModParamInt(id, i); });
        }
        SetupAxisButtons(nullptr, buttons[0], buttons[1], buttons[2]);
        row->addLayout(group);
        parent->addLayout(row);
    }

    // True while UpdateUI fills the widgets, since setChecked and setValue send the same signals
    // as a user's edit. The handlers that test it return before writing.
    bool updating = false;
    AnimationManagerMod* mod = nullptr;
    IParamBlock2* block = nullptr;
    QLineEdit* txtTags = nullptr;
    QCheckBox *chkUseRetargetSize = nullptr, *chkUseMirrorNode = nullptr, *chkMirrorPos = nullptr,
              *chkMirrorRot = nullptr, *chkRoot = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* spinRetargetSize = nullptr;
    QPushButton* btnMirrorNode = nullptr;
    QPushButton* posAxis[3] = {};
    QPushButton* rotAxis[3] = {};
};

QPointer<AnimationManagerSettingsQtDialog> AnimationManagerSettingsQtDialog::theDialog;

}  // namespace

// ================================================================ entry points
void ShowAnimationManagerRollup()
{
    // Comes before the page is built, because its constructor already shows isTrack in the two
    // type buttons.
    ReadIsTrackOnce();
    // A second call builds no second page, but it still passes the request on to the layers rollup
    // below.
    if (!rollout) {
        rollout = new AnimationManagerQtRollout;
        if (Interface* ip = GetCOREInterface())
            ip->AddRollupPage(*rollout, Text(863, "Animation Manager").toStdWString().c_str(), 0, 4000);
        rollout->RefreshType();
    }
    ShowAnimationLayersRollup();
}

// The global pointer is cleared first, so code that runs during the removal finds no rollout to
// refresh. The local QPointer keeps track of the widget: if DeleteRollupPage destroys it, page
// turns null and the delete does nothing; otherwise the delete frees it.
void CloseAnimationManagerRollup()
{
    if (QPointer<AnimationManagerQtRollout> page = rollout) {
        rollout.clear();
        if (Interface* ip = GetCOREInterface())
            ip->DeleteRollupPage(*page);
        delete page.data();
    }
    CloseAnimationLayersRollup();
}

QWidget* GetAnimationManagerRollup() { return rollout.data(); }

// Reads the stored choice first, so callers get the right answer even if the rollout was never
// shown.
int GetAnimationManagerIsTrack()
{
    ReadIsTrackOnce();
    return isTrack;
}

// The read has to come before the assignment: if the first read happened later, it would replace
// the new value with the stored one. It also registers the write at shutdown. Any non-zero value
// becomes 1.
void SetAnimationManagerIsTrack(int value)
{
    ReadIsTrackOnce();
    isTrack = value ? 1 : 0;
    if (rollout)
        rollout->RefreshType();
}

void OpenAnimationManagerSettingsDialog()
{
    using D = AnimationManagerSettingsQtDialog;
    // One dialog at a time: an open one is brought to the front. This return also keeps the two
    // notifications below from being registered twice.
    if (D::theDialog) {
        D::theDialog->raise();
        D::theDialog->activateWindow();
        return;
    }
    const float scale = OrvaneSDK::GetUIScaleFactor();
    Interface* ip = GetCOREInterface();
    auto* d = new D(ip ? ip->GetMainWindow() : nullptr);
    D::theDialog = d;
    // Sizes are scaled for the display and cut to whole pixels: at a scale of 1.25 the margins are
    // 10, the minimum width 250 and the starting width 312 (from 312.5).
    d->layout()->setContentsMargins(int(8 * scale), int(8 * scale), int(8 * scale), int(8 * scale));
    d->show();
    d->setMinimumWidth(int(200 * scale));
    d->resize(int(250 * scale), d->sizeHint().height());
    // From here on a change of the selection or of the modifier panel's selection refills the
    // dialog. closeEvent removes both registrations, so a third one added here needs its
    // counterpart there.
    RegisterNotification(RefreshDialogCallback, nullptr, NOTIFY_SELECTIONSET_CHANGED);
    RegisterNotification(RefreshDialogCallback, nullptr, NOTIFY_MODPANEL_SEL_CHANGED);
}

// Goes through close() so that closeEvent runs; deleting the widget directly would leave the
// notifications registered.
void CloseAnimationManagerSettingsDialog()
{
    if (auto* d = AnimationManagerSettingsQtDialog::theDialog.data())
        d->close();
}

void UpdateAnimationManagerSettingsDialog()
{
    if (auto* d = AnimationManagerSettingsQtDialog::theDialog.data())
        d->UpdateUI();
}

QWidget* GetAnimationManagerSettingsDialog() { return AnimationManagerSettingsQtDialog::theDialog.data(); }

// Null unless exactly one node is selected and its animation manager modifier is of this class.
// With two nodes selected the dialog is therefore disabled and the SetModParam functions do
// nothing, so an edit never spreads over several nodes.
AnimationManagerMod* GetSelectedAnimationManagerMod()
{
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetSelNodeCount() != 1)
        return nullptr;
    return dynamic_cast<AnimationManagerMod*>(AnimManagerServices::GetAnimationManagerMod(ip->GetSelNode(0)));
}

IParamBlock2* GetSelectedModParamBlock()
{
    AnimationManagerMod* mod = GetSelectedAnimationManagerMod();
    return mod ? mod->pblock : nullptr;
}

namespace {

// Sets one parameter of the selected modifier at time 0 when it differs, in one undo step "Animation Manager
// Change" (with undo) or inside the caller's hold.
template <class Differs, class Set>
void SetModParam(bool undo, Differs differs, Set set)
{
    // The block is found anew on each call, so the write goes to the modifier selected now, with
    // no pointer passed in by the caller.
    IParamBlock2* pb = GetSelectedModParamBlock();
    // The comparison stands before Begin so that an unchanged value leaves no empty entry in the
    // undo list. The dialog relies on this for repeated signals.
    if (!pb || !differs(pb))
        return;
    if (undo)
        theHold.Begin();
    set(pb);
    if (undo)
        theHold.Accept(GetString(862));
}

}  // namespace

void SetModParamInt(ParamID id, int value)
{
    SetModParam(true, [&](IParamBlock2* pb) { return pb->GetInt(id, 0) != value; },
                [&](IParamBlock2* pb) { pb->SetValue(id, 0, value); });
}

// Changes only the given bits and keeps the others: with 1 stored, switching bit 4 on gives 1 | 4
// = 5, and switching it off again gives 5 & ~4 = 1. The dialog uses it with bit 1 for its on/off
// parameters.
void SetModParamBits(ParamID id, int bits, bool on)
{
    IParamBlock2* pb = GetSelectedModParamBlock();
    // The test is needed here as well as in SetModParam, because the current value is read before
    // that function is reached.
    if (!pb)
        return;
    const int cur = pb->GetInt(id, 0);
    SetModParamInt(id, on ? (cur | bits) : (cur & ~bits));
}

// Pass undo as false only while a hold is open, as during a spinner drag; the change then belongs
// to that hold's step.
void SetModParamFloat(ParamID id, float value, bool undo)
{
    SetModParam(undo, [&](IParamBlock2* pb) { return pb->GetFloat(id, 0) != value; },
                [&](IParamBlock2* pb) { pb->SetValue(id, 0, value); });
}

void SetModParamNode(ParamID id, INode* node)
{
    SetModParam(true, [&](IParamBlock2* pb) { return pb->GetINode(id, 0) != node; },
                [&](IParamBlock2* pb) { pb->SetValue(id, 0, node); });
}

void SetModParamString(ParamID id, const std::wstring& text)
{
    SetModParam(true,
                [&](IParamBlock2* pb) {
                    const MCHAR* cur = pb->GetStr(id, 0);
                    // A stored null counts as empty text, so leaving an empty tag field on a block
                    // without a string makes no undo step.
                    return text != (cur ? cur : L"");
                },
                [&](IParamBlock2* pb) { pb->SetValue(id, 0, text.c_str()); });
}

// ================================================================ the mirror-node pick mode
PickMirrorNode& PickMirrorNode::Instance()
{
    // Created on the first call and kept until the program ends, so every caller gets the same
    // mode object.
    static PickMirrorNode mode;
    return mode;
}

// Reports only whether a node lies under the cursor. The node itself is fetched in Pick from the
// viewport's closest hit.
BOOL PickMirrorNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int)
{
    return ip && ip->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

// FALSE means that no node was hit. A hit gives TRUE even when nothing is written, either because
// the node is already the mirror node or because no single node with the modifier is selected.
BOOL PickMirrorNode::Pick(IObjParam*, ViewExp* vpt)
{
    INode* node = vpt && vpt->IsAlive() ? vpt->GetClosestHit() : nullptr;
    if (!node)
        return FALSE;
    IParamBlock2* pb = GetSelectedModParamBlock();
    // SetModParamNode would drop an equal node by itself; testing here also saves the dialog
    // refresh.
    if (pb && pb->GetINode(am_mirror_node, 0) != node) {
        SetModParamNode(am_mirror_node, node);
        UpdateAnimationManagerSettingsDialog();
    }
    return TRUE;
}

// Pushes one prompt, which ExitMode takes off again. Both choose the interface in the same way,
// falling back to the core interface when ip is null, so that push and pop stay paired.
void PickMirrorNode::EnterMode(IObjParam* ip)
{
    if (Interface* core = ip ? ip : GetCOREInterface())
        core->PushPrompt(L"Select Mirror Node");
}

void PickMirrorNode::ExitMode(IObjParam* ip)
{
    // Refreshes the dialog on every exit, including one where no node was picked.
    UpdateAnimationManagerSettingsDialog();
    if (Interface* core = ip ? ip : GetCOREInterface())
        core->PopPrompt();
}
