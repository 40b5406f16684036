/*
 * Turns the motion of nodes into plain keys on new transform controllers. The dialog passes a
 * frame range to BakeScene, which collects all scene nodes and runs BakeNodes inside one undo
 * hold, cancelled on failure. BakeNodes works in a fixed order: it samples the moving nodes' world
 * transforms, then replaces controllers, objects and modifiers, then writes the samples back as
 * keys. Sampling must be finished before the first replacement, because the replaced parts produce
 * the motion. The reason for a failure is kept in one shared string.
 */
#include "animationmanager/import/bakescene.h"

#include "animationmanager/animationmanager.h"

#include "controllers/rigcontrol.h"
#include "helpers/controlshape.h"
#include "nodehelpers.h"
#include "settings.h"
#include "stringtable.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/ids.h>
#include <orvane/interval.h>
#include <orvane/modifier.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/spinbox.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace Veltrik {

namespace {

constexpr Class_ID kBakeExemptHelperClassID(0x848361CB, 0x913CC083);
constexpr Class_ID kIKFKDisplayModClassID(0x45596D58, 0x03397FDC);

std::wstring bakeError;

// Returns false so that a check can store its reason and leave in one statement.
bool Fail(const std::wstring& why)
{
    bakeError = why;
    return false;
}

Control* NewController(Interface* ip, SClass_ID sid, Class_ID cid)
{
    return static_cast<Control*>(ip->CreateInstance(sid, cid));
}

// Makes every keyable sub-track of c that is not a Bezier float a new Bezier float.
void UseBezierFloatSubControllers(Interface* ip, Control* c)
{
    if (!c)
        return;
    for (int i = 0; i < c->NumSubs(); ++i) {
        Animatable* sub = c->SubAnim(i);
        // Tracks that are already Bezier floats are kept.
        if (!sub || sub->ClassID() == BEZIER_FLOAT_CLASS_ID)
            continue;
        // A negative number means that the sub-track has no reference slot, so there is nothing to
        // replace.
        const int ref = c->SubNumToRefNum(i);
        if (ref < 0)
            continue;
        if (Control* f = NewController(ip, CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID))
            c->ReplaceReference(ref, f, TRUE);
    }
}

// Gives the transform controller prs a position XYZ, Euler XYZ (Bezier float sub-tracks) and Bezier scale
// controller where it has another class.
void UseBakeSubControllers(Interface* ip, Control* prs)
{
    Control* pos = prs->GetPositionController();
    if (!pos || pos->ClassID() != IPOS_CONTROL_CLASS_ID)
        if (Control* p = NewController(ip, CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID))
            prs->SetPositionController(p);
    // The controller is asked for again because the lines above may just have replaced it.
    UseBezierFloatSubControllers(ip, prs->GetPositionController());
    Control* rot = prs->GetRotationController();
    if (!rot || rot->ClassID() != EULER_XYZ_CLASS_ID)
        if (Control* r = NewController(ip, CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID))
            prs->SetRotationController(r);
    UseBezierFloatSubControllers(ip, prs->GetRotationController());
    Control* scl = prs->GetScaleController();
    if (!scl || scl->ClassID() != BEZIER_SCALE_CLASS_ID)
        if (Control* s = NewController(ip, CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID))
            prs->SetScaleController(s);
}

// Shows the progress bar and wait cursor for as long as the object lives, so leaving the function
// on any path takes both down.
class ProgressScope {
public:
    explicit ProgressScope(Interface* ip) : ip(ip)
    {
        ip->ProgressStart(GetString(1031), TRUE);
        // An override cursor needs a GUI application. The flag records that one was set, so the
        // destructor takes off exactly what was put on.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            cursor = true;
        }
    }
    ~ProgressScope()
    {
        if (cursor)
            QGuiApplication::restoreOverrideCursor();
        ip->ProgressEnd();
    }
    // A copy would end the same progress bar twice.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    Interface* ip;
    bool cursor = false;
};

// Gives the fallback unless the read succeeds, whatever it may have left in v.
int ReadInt(const wchar_t* key, int fallback)
{
    int v = fallback;
    return ReadIniInt(key, &v) ? v : fallback;
}

}  // namespace

// Meaningful after a bake returned false; BakeNodes clears the text once its range checks have
// passed.
const std::wstring& GetBakeError() { return bakeError; }

// Removes the marker and IK/FK display modifiers from the nodes' modifier stacks; other modifiers
// stay.
void RemoveManagerModifiers(const INodeTab& nodes)
{
    for (INode* node : nodes) {
        if (!node)
            continue;
        Object* obj = node->GetObjectRef();
        // A node can carry several derived objects, one on top of another. The walk goes down
        // until it meets another kind of object, and 256 bounds it.
        for (int depth = 0; obj && depth < 256 && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID; ++depth) {
            auto* derived = dynamic_cast<IDerivedObject*>(obj);
            if (!derived)
                break;
            // Counted downwards, because deleting a modifier moves the later ones up by one and a
            // rising index would skip the next.
            for (int i = derived->NumModifiers() - 1; i >= 0; --i) {
                Modifier* m = derived->GetModifier(i);
                if (m && (m->ClassID() == AnimManagerServices::kAnimationManagerModClassID ||
                          m->ClassID() == kIKFKDisplayModClassID))
                    derived->DeleteModifier(i);
            }
            obj = derived->GetObjRef();
        }
    }
}

void ReplaceObjectWithPointHelper(INode* node)
{
    Interface* ip = GetCOREInterface();
    if (!node || !ip)
        return;
    auto* helper = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    if (!helper)
        return;
    if (IParamBlock2* pb = helper->GetParamBlock(0)) {
        pb->SetValue(1, 0, 1);
        pb->SetValue(2, 0, 0);
        pb->SetValue(3, 0, 0);
        pb->SetValue(4, 0, 0);
        pb->SetValue(0, 0, 10.0f);
        pb->SetValue(5, 0, 1);
        pb->SetValue(6, 0, 1);
    }
    // The helper takes the base object's place below the modifiers, which stay on the node.
    IDerivedObject* bottom = nullptr;
    Object* obj = node->GetObjectRef();
    for (int depth = 0; obj && depth < 256 && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID; ++depth) {
        // Holds the last derived object reached, which is the lowest in the stack when the walk
        // ends at the base object.
        bottom = dynamic_cast<IDerivedObject*>(obj);
        if (!bottom)
            break;
        obj = bottom->GetObjRef();
    }
    // Without modifiers there is no derived object, so the helper becomes the node's object
    // directly.
    if (bottom)
        bottom->ReferenceObject(helper);
    else
        node->SetObjectRef(helper);
}

// Both frame limits are included, and each frame gets subSamples keys. All failures are reported
// before the first change to a node.
bool BakeNodes(const INodeTab& nodes, int start, int end, int subSamples)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"No host to bake in.");
    if (subSamples < 1)
        return Fail(L"BakeScene: sub-samples must be 1 or more.");
    // Computed in 64 bits, so that a large frame number times the ticks cannot overflow before the
    // range check.
    const std::int64_t tpf = ip->GetTicksPerFrame();
    // A reversed range is not an error: it bakes the single frame start.
    if (end < start)
        end = start;
    const std::int64_t frames = std::int64_t(end) - start + 1;
    const std::int64_t startTime64 = std::int64_t(start) * tpf;
    // One frame beyond the end, because the sub-samples of the last frame lie after its first
    // tick.
    const std::int64_t lastTime64 = (std::int64_t(end) + 1) * tpf;
    // Limits at half the int range leave room for later sums of times. A tick count of 0 or less
    // is refused here too.
    if (tpf <= 0 || startTime64 <= INT_MIN / 2 || lastTime64 >= INT_MAX / 2)
        return Fail(L"BakeScene: the frame range is out of the time line's range.");
    // Rounded down. With 160 ticks and 3 sub-samples the step is 53, giving ticks 0, 53 and 106;
    // the next frame starts at 160 again, so the rounding does not add up.
    const int step = static_cast<int>(tpf) / subSamples;
    const TimeValue startTime = static_cast<TimeValue>(startTime64);
    const TimeValue endTime = static_cast<TimeValue>(std::int64_t(end) * tpf);
    const std::int64_t perNode = frames * subSamples;
    // Twice the samples, as the progress bar counts the reading pass and the writing pass.
    const std::int64_t total = perNode * 2;
    if (perNode > kMaxBakeSamples)
        return Fail(L"BakeScene: the range holds too many samples to bake at once.");
    bakeError.clear();

    // Records: which nodes move over the range.
    std::vector<BakeNodeRecord> records;
    records.reserve(nodes.Count());
    // Counts the transforms held in memory for all moving nodes together; the check above covers
    // one node only.
    std::int64_t held = 0;
    for (INode* n : nodes) {
        if (!n)
            continue;
        BakeNodeRecord r;
        r.node = n;
        // Starts as forever and is narrowed by GetNodeTM to the time over which the transform
        // holds.
        Interval valid = FOREVER;
        r.startTM = n->GetNodeTM(startTime, &valid);
        // A node whose transform holds over the whole range is not animated: it needs no samples,
        // only its start transform.
        r.animated = valid.Start() > startTime || valid.End() < endTime;
        if (r.animated)
            held += perNode;
        // Checked on the way: the sum stays far from overflowing.
        if (held > kMaxBakeSamples)
            return Fail(L"BakeScene: the range holds too many samples to bake at once.");
        records.push_back(std::move(r));
    }

    // Created after the last failure return, so a refused bake shows no progress bar.
    ProgressScope progress(ip);
    std::int64_t done = 0;
    auto advance = [&] {
        ++done;
        ip->ProgressUpdate(static_cast<int>(100 * done / total));
    };
    for (BakeNodeRecord& r : records)
        if (r.animated)
            r.samples.reserve(static_cast<size_t>(perNode));
    // Time is the outer loop, so all nodes are read at one time before moving on. Each node's
    // samples end up ordered by frame, then by sub-sample.
    for (std::int64_t f = 0; f < frames; ++f)
        for (int k = 0; k < subSamples; ++k) {
            const TimeValue t = static_cast<TimeValue>(startTime64 + f * tpf + std::int64_t(k) * step);
            for (BakeNodeRecord& r : records)
                if (r.animated)
                    r.samples.push_back(r.node->GetNodeTM(t));
            advance();
        }

    // Controllers, objects, modifiers.
    for (BakeNodeRecord& r : records) {
        // The scene root takes no new controller, and neither does a node without a transform
        // controller.
        if (!r.node->GetTMController() || r.node->IsRootNode())
            continue;
        if (Control* c = NewController(ip, CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID)) {
            r.node->SetTMController(c);
            // The node takes the new controller's classes; what the assignments carried over of the old animation
            // is cleared, so the node holds nothing but the baked keys.
            UseBakeSubControllers(ip, c);
            ClearAnimationRecursive(c);
        }
    }
    for (BakeNodeRecord& r : records) {
        Object* base = GetNodeBaseObject(r.node);
        if (!base || r.node->IsRootNode())
            continue;
        const bool shape = base->ClassID() == CONTROLSHAPE_CLASS_ID;
        // Helpers of the exempt class keep their object, though their nodes are baked like the
        // rest.
        const bool helper = base->SuperClassID() == HELPER_CLASS_ID && base->ClassID() != kBakeExemptHelperClassID;
        if (shape || helper)
            ReplaceObjectWithPointHelper(r.node);
    }
    // Comes after the object swap, which leaves the modifiers on the node.
    RemoveManagerModifiers(nodes);
    // Written before animation is switched on. For a node that does not move this is its whole
    // result; a moving one gets its keys below.
    for (BakeNodeRecord& r : records)
        if (!r.node->IsRootNode())
            r.node->SetNodeTM(0, r.startTM);

    {
        // While this scope lives, SetNodeTM sets keys instead of changing a constant value; it
        // ends with the block.
        OrvaneSDK::AnimateScope animate(true);
        // Runs through the same loops as the reading pass, so it matches the order of the samples.
        // With 2 sub-samples, the second one of the fourth frame is index 3 * 2 + 1 = 7.
        size_t i = 0;
        for (std::int64_t f = 0; f < frames; ++f)
            for (int k = 0; k < subSamples; ++k, ++i) {
                const TimeValue t = static_cast<TimeValue>(startTime64 + f * tpf + std::int64_t(k) * step);
                for (BakeNodeRecord& r : records)
                    if (r.animated && !r.node->IsRootNode())
                        r.node->SetNodeTM(t, r.samples[i]);
                advance();
            }
    }
    ip->PushPrompt(GetString(1032));
    ip->RedrawViews(ip->GetTime());
    return true;
}

bool BakeScene(int startFrame, int endFrame, int subSamples)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"No host to bake in.");
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    // The hold surrounds the whole bake, so one undo takes back controllers, objects, modifiers
    // and keys together.
    theHold.Begin();
    const bool ok = BakeNodes(nodes, startFrame, endFrame, subSamples);
    if (ok)
        theHold.Accept(GetString(1027));
    else
        theHold.Cancel();
    return ok;
}

QWidget* BakeSceneDlg()
{
    Interface* ip = GetCOREInterface();
    // The dialog deletes itself when closed, so the returned pointer must not be used after that.
    auto* dlg = new BakeSceneQtDialog(ip ? ip->GetMainWindow() : nullptr);
    dlg->show();
    // A fixed width, scaled with the user interface, and the height that the layout asks for.
    dlg->resize(static_cast<int>(200 * OrvaneSDK::GetUIScaleFactor()), dlg->sizeHint().height());
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

// ---------------------------------------------------------------- dialog
BakeSceneQtDialog::BakeSceneQtDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName("BakeSceneDlg");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(220, 175);
    setWindowTitle(tr("Bake Scene"));
    auto* main = new QVBoxLayout(this);
    main->setObjectName("verticalLayoutMain");
    // Adds one line of label and field, and returns the label so that the two frame labels can be
    // kept and greyed out later.
    auto row = [&](const char* layoutName, const char* labelName, const QString& text, QWidget* field) {
        auto* h = new QHBoxLayout();
        h->setObjectName(layoutName);
        auto* l = new QLabel(text, this);
        l->setObjectName(labelName);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        h->addWidget(l);
        h->addWidget(field);
        main->addLayout(h);
        return l;
    };
    cboTimeSegment = new QComboBox(this);
    cboTimeSegment->setObjectName("cboTimeSegment");
    cboTimeSegment->addItem(tr("Active"));
    cboTimeSegment->addItem(tr("Range"));
    row("horizontalLayoutTimeSegment", "lblTimeSegment", tr("Time Segment:"), cboTimeSegment);
    auto spin = [&](const char* name, double lo, double hi) {
        auto* s = new OrvaneSDK::QorvaneDoubleSpinBox(this);
        s->setObjectName(name);
        // Frames and sub-samples are whole numbers; without decimals the casts to int lose
        // nothing.
        s->setDecimals(0);
        s->setRange(lo, hi);
        return s;
    };
    numStartFrame = spin("num_start_frame", -2147483648.0, 2147483647.0);
    numEndFrame = spin("num_end_frame", -2147483648.0, 2147483647.0);
    numSubSamples = spin("num_sub_samples", 1, kMaxBakeSubSamples);
    lblStartFrame = row("horizontalLayoutStart", "lblStartFrame", tr("Start Frame:"), numStartFrame);
    lblEndFrame = row("horizontalLayoutEnd", "lblEndFrame", tr("End Frame:"), numEndFrame);
    row("horizontalLayoutSubSamples", "lblSubSamples", tr("Sub Samples:"), numSubSamples);
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName("horizontalLayoutButtons");
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName("btnCancel");
    auto* bake = new QPushButton(tr("Bake"), this);
    bake->setObjectName("btnOK");
    buttons->addWidget(close);
    buttons->addWidget(bake);
    main->addLayout(buttons);

    // The stored value and the list index run opposite ways: 1 means the active range, which is
    // entry 0.
    cboTimeSegment->setCurrentIndex(ReadInt(L"BakeSceneUseActiveRange", 1) != 0 ? 0 : 1);
    numStartFrame->setValue(ReadInt(L"BakeSceneStartFrame", 0));
    numEndFrame->setValue(ReadInt(L"BakeSceneEndFrame", 100));
    numSubSamples->setValue(ReadInt(L"BakeSceneSubSamples", 1));
    // Called by hand because the signal is connected only below, so restoring the choice did not
    // trigger it.
    OnTimeSegmentChanged();

    connect(cboTimeSegment, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BakeSceneQtDialog::OnTimeSegmentChanged);
    connect(bake, &QPushButton::clicked, this, &BakeSceneQtDialog::OnBake);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void BakeSceneQtDialog::OnTimeSegmentChanged()
{
    // The frame fields can be edited only for a range of one's own; the active segment brings its
    // own limits.
    const bool range = cboTimeSegment->currentIndex() == 1;
    for (QWidget* w : {static_cast<QWidget*>(lblStartFrame), static_cast<QWidget*>(numStartFrame),
                       static_cast<QWidget*>(lblEndFrame), static_cast<QWidget*>(numEndFrame)})
        w->setEnabled(range);
}

void BakeSceneQtDialog::OnBake()
{
    Interface* ip = GetCOREInterface();
    // Any answer but Yes leaves the dialog open, with nothing stored and nothing baked.
    if (MessageBoxW(ip ? ip->GetOrvaneHWnd() : nullptr, GetString(1028), L"Confirm Bake",
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const bool active = cboTimeSegment->currentIndex() == 0;
    int start = static_cast<int>(numStartFrame->value());
    int end = static_cast<int>(numEndFrame->value());
    if (active && ip) {
        const int tpf = ip->GetTicksPerFrame();
        const Interval range = ip->GetAnimRange();
        // The time line is in ticks and BakeScene expects frames: at 160 ticks per frame, an end
        // of 16000 becomes frame 100. Whole division drops a partial frame.
        start = range.Start() / tpf;
        end = range.End() / tpf;
    }
    const int subSamples = static_cast<int>(numSubSamples->value());
    WriteIniInt(L"BakeSceneUseActiveRange", active ? 1 : 0);
    // The numbers in the fields are stored, not the limits of the active segment, so the user's
    // own range is still there next time.
    WriteIniInt(L"BakeSceneStartFrame", static_cast<int>(numStartFrame->value()));
    WriteIniInt(L"BakeSceneEndFrame", static_cast<int>(numEndFrame->value()));
    WriteIniInt(L"BakeSceneSubSamples", subSamples);
    BakeScene(start, end, subSamples);
    close();
}

// The margins are set on showing, 8 units scaled with the user interface, and so replace those the
// layout had before.
void BakeSceneQtDialog::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    const int m = static_cast<int>(8 * OrvaneSDK::GetUIScaleFactor());
    if (layout())
        layout()->setContentsMargins(m, m, m, m);
}

}  // namespace Veltrik
