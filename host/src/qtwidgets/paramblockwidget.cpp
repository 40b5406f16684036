// Qt rollups bound to parameter blocks: the rollup base and the binding of widgets to parameters by object name.
#include <orvane/colorswatch.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/paramblockwidget.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvaneSDK {

namespace {

// The switch runs on base_type, so a table of floats counts as float here, as in the other
// Is...Kind tests. The answer decides which member of PB2Value holds the number: v.f for these
// types.
bool IsFloatKind(int t)
{
    switch (base_type(t)) {
        case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD: case TYPE_COLOR_CHANNEL: return true;
        default: return false;
    }
}

// Wider than IsChoiceKind by TYPE_TIMEVALUE: a time can be edited as a number in a spin box, but a
// combo, button group or check box does not accept it.
bool IsIntKind(int t)
{
    switch (base_type(t)) {
        case TYPE_INT: case TYPE_BOOL: case TYPE_RADIOBTN_INDEX: case TYPE_INDEX: case TYPE_TIMEVALUE: return true;
        default: return false;
    }
}

bool IsChoiceKind(int t)  // ints that a choice (combo, button group, check box) may hold
{
    switch (base_type(t)) {
        case TYPE_INT: case TYPE_BOOL: case TYPE_RADIOBTN_INDEX: case TYPE_INDEX: return true;
        default: return false;
    }
}

bool IsStringKind(int t)
{
    switch (base_type(t)) {
        case TYPE_STRING: case TYPE_FILENAME: case TYPE_BITMAP: return true;
        default: return false;
    }
}

bool IsColor3Kind(int t) { return base_type(t) == TYPE_RGBA || base_type(t) == TYPE_HSV; }
bool IsColor4Kind(int t) { return base_type(t) == TYPE_FRGBA; }

// Falls back to time 0 when there is no core interface, so callers can use the result without a
// check.
TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// The fallback keeps the result above zero, because ToShown divides by it.
int TicksPerFrame()
{
    const int tpf = ::GetTicksPerFrame();
    return tpf > 0 ? tpf : 160;
}

// ---------------------------------------------------------------- the node pick mode of node buttons
// One pick mode for every node button: writes the picked node into the button's parameter.
class NodeButtonPicker : public PickModeCallback, public PickNodeCallback {
public:
    // The one instance is shared by all maps, so its fields describe the button that started last.
    static NodeButtonPicker& Get()
    {
        static NodeButtonPicker picker;
        return picker;
    }

    void Start(QtParamMap* map, ParamID id, QAbstractButton* button)
    {
        Interface* ip = GetCOREInterface();
        if (!ip)
            return;
        // A running mode is ended before the fields are overwritten, since ExitMode unchecks
        // whichever button the field holds at that moment.
        if (ip->GetCurPickMode() == this)
            ip->ClearPickMode();
        this->map = map;
        this->id = id;
        this->button = button;
        ip->SetPickMode(this);
    }

    // The button is compared as well as the mode, so that switching off one node button does not
    // end a pick that another button has started.
    void Stop(QAbstractButton* b)
    {
        Interface* ip = GetCOREInterface();
        if (ip && ip->GetCurPickMode() == this && button == b)
            ip->ClearPickMode();
    }

    // Ends the mode when it writes into map (the map is going).
    void Forget(QtParamMap* m)
    {
        // Called from ~QtParamMap, where this comparison still works: a QPointer is cleared in
        // ~QObject, which runs after the derived destructor's body.
        if (map.data() != m)
            return;
        Interface* ip = GetCOREInterface();
        if (ip && ip->GetCurPickMode() == this)
            ip->ClearPickMode();
        map = nullptr;
    }

    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override
    {
        return ip && ip->PickNode(hWnd, m, this) ? TRUE : FALSE;
    }

    // Writes the hit node as one undo step, or into the hold that is already open. Without a live
    // viewport, a bound map, a hit and a block, or while an undo or redo runs, it answers FALSE
    // and writes nothing.
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override
    {
        if (!vpt || !vpt->IsAlive() || !map)
            return FALSE;
        INode* node = vpt->GetClosestHit();
        IParamBlock2* pb = map->GetParamBlock();
        if (!node || !pb || theHold.RestoreOrRedoing())
            return FALSE;
        const bool own = theHold.HoldLevel() == 0;
        if (own)
            theHold.Begin();
        PB2Value v;
        v.r = node;
        const BOOL ok = pb->SetValueChecked(id, Now(), v, 0);
        if (own)
            theHold.Accept(kParameterChangeLabel);
        // The QPointer is tested again because setting the value can run other code, and the map
        // may be gone by now. The refresh puts the node's name on the button.
        if (map)
            map->Refresh(id, Now());
        return ok;
    }

    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }

    // Pairs with ExitMode: the prompt pushed here is popped there, and the button stays checked in
    // between.
    void EnterMode(IObjParam* ip) override
    {
        if (button) {
            // Without the blocker, setChecked would emit toggled, and the handler connected in
            // BindWidget would call Start again from inside the mode change.
            QSignalBlocker block(button);
            button->setChecked(true);
        }
        if (ip)
            ip->PushPrompt(L"Select Object");
    }

    void ExitMode(IObjParam* ip) override
    {
        if (button) {
            // Blocked for the same reason as in EnterMode: toggled(false) would lead to Stop while
            // the mode is already ending.
            QSignalBlocker block(button);
            button->setChecked(false);
        }
        if (ip)
            ip->PopPrompt();
    }

    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override { return node ? TRUE : FALSE; }

private:
    QPointer<QtParamMap> map;
    ParamID id = -1;
    QPointer<QAbstractButton> button;
};

}  // namespace

// ---------------------------------------------------------------- the binding
struct QtParamMap::Impl {
    // Tells RefreshBinding which class the widget has. BindWidget sets the kind only after a
    // successful qobject_cast to that class, and the static_casts in RefreshBinding rely on this.
    enum class Kind { Group, Combo, Check, DoubleSpin, IntSpin, LineEdit, NodeButton, Swatch };

    // Ties one parameter to one control. Kind::Group fills group and leaves widget null, and the
    // other kinds do the reverse. Both are QPointers, so a control deleted early reads as null
    // instead of dangling.
    struct Binding {
        Kind kind;
        ParamID id;
        int type;  // the parameter's type (table bit included)
        bool hasRange;
        PB2Value lo, hi;
        ParamDef def;  // for the display conversions
        QPointer<QWidget> widget;
        QPointer<QButtonGroup> group;
        // True from BeginDrag to EndDrag, that is, while the user is dragging in the control.
        bool interactive = false;
        // True only when this drag opened the hold itself. EndDrag and the map's destructor close
        // the hold just in that case and leave an outer one alone.
        bool ownsHold = false;
        int tab = 0;         // the entry of a table parameter the widget shows and edits
        WStr label;          // the undo label of its edits (empty: "Parameter Change")
        const MCHAR* Label() const { return label.empty() ? kParameterChangeLabel : label.c_str(); }
    };

    // The context object of the connections, so Qt drops them when the map is destroyed and no
    // handler runs on a dead Impl.
    QtParamMap* self = nullptr;
    QPointer<QWidget> rollup;
    IParamBlock2* pb = nullptr;
    // Points to a pointer that reads null once the block is gone. Reach the block through Block(),
    // which tests this, and not through pb directly.
    std::shared_ptr<ReferenceMaker*> pbToken;
    ReferenceMaker* owner = nullptr;
    std::shared_ptr<ReferenceMaker*> ownerToken;
    // Filled once by BindAll and never shortened. The signal handlers keep an index into it rather
    // than a reference, so entries must not be reordered or removed.
    std::vector<Binding> bindings;
    bool timeRegistered = false;
    // Counts nested refreshes and calls into the rollup's overrides. Invalidate and UpdateUI stop
    // calling the overrides when it passes 4.
    int depth = 0;

    IParamBlock2* Block() const { return pbToken && *pbToken ? pb : nullptr; }

    Binding* Find(ParamID id)
    {
        for (Binding& b : bindings)
            if (b.id == id)
                return &b;
        return nullptr;
    }

    // ---- reading and writing
    bool Read(const Binding& b, TimeValue t, PB2Value& v) const
    {
        IParamBlock2* blk = Block();
        if (!blk)
            return false;
        // A table may have shrunk below the entry the widget shows. Reading then fails, and the
        // widget keeps what it last displayed.
        if (is_tab(b.type) && blk->Count(b.id) <= b.tab)
            return false;
        Interval iv = FOREVER;
        return blk->GetValue(b.id, t, v, iv, b.tab) != FALSE;
    }

    // The number a spin box shows for the parameter's value.
    double ToShown(const Binding& b, const PB2Value& v) const
    {
        if (IsFloatKind(b.type))
            return b.def.ToDisplay(v.f);
        switch (base_type(b.type)) {
            // Indices are stored from 0 and shown from 1, so a stored 0 appears as 1. FromShown
            // takes the 1 off again.
            case TYPE_INDEX: return static_cast<double>(v.i) + 1.0;
            // Times are stored in ticks and shown in frames: with 160 ticks per frame, a stored
            // 400 is shown as 2.5.
            case TYPE_TIMEVALUE: return static_cast<double>(v.i) / TicksPerFrame();
            default: return static_cast<double>(v.i);
        }
    }

    // Puts a number shown by a spin box into v (clamped into the parameter's range, in shown units).
    void FromShown(const Binding& b, double shown, PB2Value& v) const
    {
        // NaN and infinity must go first: std::llround has no defined result for them.
        if (!std::isfinite(shown))
            shown = 0.0;
        if (IsFloatKind(b.type)) {
            // The clamp comes before FromDisplay because the range is in shown units. A range with
            // low above high is skipped, as std::clamp requires ordered bounds.
            if (b.hasRange && b.lo.f <= b.hi.f)
                shown = std::clamp(shown, static_cast<double>(b.lo.f), static_cast<double>(b.hi.f));
            v.f = b.def.FromDisplay(static_cast<float>(shown));
            return;
        }
        const int bt = base_type(b.type);
        if (bt == TYPE_TIMEVALUE) {
            // The limits of 2.0e9 lie inside a 32-bit int, so the cast cannot overflow. At 160
            // ticks per frame, 12.5 frames become 2000 ticks.
            v.i = static_cast<int>(std::llround(std::clamp(shown * TicksPerFrame(), -2.0e9, 2.0e9)));
            return;
        }
        long long n = std::llround(std::clamp(shown, -2.0e9, 2.0e9));
        // The clamp has to precede the shift to a zero-based index, as the range is meant for the
        // shown number. For a TYPE_INDEX parameter with range 1 to 4, a shown 9 is clamped to 4
        // and stored as 3.
        if (b.hasRange && b.lo.i <= b.hi.i)
            n = std::clamp<long long>(n, b.lo.i, b.hi.i);
        if (bt == TYPE_INDEX)
            n -= 1;
        if (bt == TYPE_BOOL)
            n = n != 0 ? 1 : 0;
        v.i = static_cast<int>(n);
    }

    // Takes the value as stored, not as shown. That is why TYPE_INDEX skips the range, which
    // counts from 1: a choice of 0 stays 0. For a plain int with range 0 to 2, a choice of 5
    // becomes 2.
    int ClampChoice(const Binding& b, int n) const
    {
        if (base_type(b.type) == TYPE_BOOL)
            return n != 0 ? 1 : 0;
        if (b.hasRange && b.lo.i <= b.hi.i && base_type(b.type) != TYPE_INDEX)
            return std::clamp(n, b.lo.i, b.hi.i);
        return n;
    }

    // Writes v as one undo step (or into the open hold). Answers whether the block took it.
    bool Write(Binding& b, PB2Value v)
    {
        // While an undo or redo is running, nothing may be written, or the restore itself would
        // record new changes.
        IParamBlock2* blk = Block();
        if (!blk || theHold.RestoreOrRedoing())
            return false;
        const TimeValue t = Now();
        if (is_tab(b.type) && blk->Count(b.id) <= b.tab)
            return false;
        // Inside a drag or another open hold the level is above 0, so the write joins that hold
        // instead of making an undo step of its own.
        const bool own = theHold.HoldLevel() == 0;
        if (own)
            theHold.Begin();
        const BOOL ok = blk->SetValueChecked(b.id, t, v, b.tab);
        if (own)
            theHold.Accept(b.Label());
        // The block refused the value, so the widget is set back to what the parameter really
        // holds.
        if (!ok)
            RefreshBinding(b, t);
        return ok != FALSE;
    }

    // Reads the current value, lets change alter it and writes the result, so a handler only has
    // to set the member it is responsible for. Edits that arrive during an undo or redo are
    // dropped.
    template <class Fn>
    void Edit(Binding& b, Fn&& change)
    {
        if (theHold.RestoreOrRedoing())
            return;
        PB2Value v;
        if (!Read(b, Now(), v)) {
            RefreshBinding(b, Now());
            return;
        }
        change(v);
        Write(b, v);
    }

    // Opens a hold for the whole drag when none is open. Each Write then finds a level above 0 and
    // adds to it, so thirty value changes in one drag become a single undo step. A second start
    // during the same drag is ignored.
    void BeginDrag(Binding& b)
    {
        if (theHold.RestoreOrRedoing() || b.interactive)
            return;
        b.interactive = true;
        if (theHold.HoldLevel() == 0) {
            theHold.Begin();
            b.ownsHold = true;
        }
    }

    // Closes the hold only if BeginDrag opened it. When the drag ran inside an outer hold, a
    // cancel rolls nothing back here, and the changes stay with that hold.
    void EndDrag(Binding& b, bool cancelled)
    {
        if (!b.interactive)
            return;
        b.interactive = false;
        if (b.ownsHold) {
            b.ownsHold = false;
            // The hold may have been closed elsewhere during the drag, so the level is tested
            // before it is accepted or cancelled.
            if (theHold.HoldLevel() > 0) {
                if (cancelled)
                    theHold.Cancel();
                else
                    theHold.Accept(b.Label());
            }
        }
        // After a cancel the parameter has its old value again, and the widget must show that one.
        RefreshBinding(b, Now());
    }

    // ---- showing
    void RefreshBinding(Binding& b, TimeValue t)
    {
        PB2Value v;
        if (!Read(b, t, v))
            return;
        IParamBlock2* blk = Block();
        switch (b.kind) {
            // Handled ahead of the other kinds because a group has no widget, and the null test
            // below would return early.
            case Kind::Group: {
                if (!b.group)
                    return;
                // The value is looked up as a button id. If no button has it, the checked button
                // stays as it was.
                if (QAbstractButton* btn = b.group->button(v.i)) {
                    QSignalBlocker block(b.group);
                    btn->setChecked(true);
                }
                return;
            }
            default: break;
        }
        QWidget* w = b.widget;
        if (!w)
            return;
        // Setting the control would otherwise emit valueChanged, toggled or the like, and the
        // handlers from BindWidget would write the shown value back as a user edit.
        QSignalBlocker block(w);
        switch (b.kind) {
            case Kind::Combo: {
                auto* combo = static_cast<QComboBox*>(w);
                int index = -1;
                // Integer item data takes precedence over the position. With data 10, 20, 30 a
                // value of 20 selects item 1.
                for (int i = 0; i < combo->count(); ++i) {
                    bool isInt = false;
                    const QVariant data = combo->itemData(i, Qt::UserRole);
                    if (data.isValid() && data.toInt(&isInt) == v.i && isInt) {
                        index = i;
                        break;
                    }
                }
                // Without matching data the value is taken as a position, so in a combo with no
                // item data a value of 2 selects the third item. If that fails too, the selection
                // is left alone.
                if (index < 0 && v.i >= 0 && v.i < combo->count())
                    index = v.i;
                if (index >= 0)
                    combo->setCurrentIndex(index);
                break;
            }
            case Kind::Check: static_cast<QAbstractButton*>(w)->setChecked(v.i != 0); break;
            case Kind::DoubleSpin: {
                auto* box = static_cast<QDoubleSpinBox*>(w);
                box->setValue(ToShown(b, v));
                // Only the host's own spin box can mark keys. A plain QDoubleSpinBox just shows
                // the number.
                if (auto* host = qobject_cast<QorvaneDoubleSpinBox*>(w))
                    host->setAnimationKeyBrackets(blk->KeyFrameAtTime(b.id, t, b.tab) != FALSE);
                break;
            }
            case Kind::IntSpin: {
                auto* box = static_cast<QSpinBox*>(w);
                // Clamped before the cast because a float parameter can exceed the int range.
                // Rounding affects the display alone: 2.5 is shown as 3, but the blocked signal
                // leaves the parameter at 2.5.
                const double shown = std::clamp(ToShown(b, v), -2.0e9, 2.0e9);
                box->setValue(static_cast<int>(std::llround(shown)));
                if (auto* host = qobject_cast<QorvaneSpinBox*>(w))
                    host->setAnimationKeyBrackets(blk->KeyFrameAtTime(b.id, t, b.tab) != FALSE);
                break;
            }
            case Kind::LineEdit: {
                auto* edit = static_cast<QLineEdit*>(w);
                const QString text = QString::fromStdWString(v.s);
                // setText moves the cursor to the end and drops the selection and the undo
                // history, so it is called only for a different text.
                if (edit->text() != text)
                    edit->setText(text);
                break;
            }
            case Kind::NodeButton: {
                // A null reference and one that is not a node both give null here, and the button
                // then reads "None".
                auto* node = dynamic_cast<INode*>(v.r);
                static_cast<QAbstractButton*>(w)->setText(node ? QString::fromWCharArray(node->GetName())
                                                               : QStringLiteral("None"));
                break;
            }
            case Kind::Swatch: {
                auto* swatch = static_cast<QOrvaneColorSwatch*>(w);
                if (IsColor4Kind(b.type))
                    swatch->setValue(AColor(v.p4.x, v.p4.y, v.p4.z, v.p4.w));
                else
                    swatch->setValue(AColor(v.p.x, v.p.y, v.p.z, 1.0f));
                break;
            }
            case Kind::Group: break;
        }
    }

    // ---- binding
    void BindAll(QWidget* root);
    bool BindWidget(QWidget* w, const ParamDef& def);
    void BindGroup(QButtonGroup* group, const ParamDef& def);
    // Appends a binding and returns a reference into the vector. Another Add could invalidate that
    // reference, so callers turn it into an index with IndexOf for later use.
    Binding& Add(Kind kind, const ParamDef& def)
    {
        Binding b;
        b.kind = kind;
        b.id = def.ID;
        b.type = def.type;
        b.hasRange = def.has_range;
        b.lo = def.range_low;
        b.hi = def.range_high;
        b.def = def;
        // The copied definition serves only the display conversions, so it keeps no accessor,
        // validator or computed name.
        b.def.accessor = nullptr;
        b.def.validator = nullptr;
        b.def.computed_name = nullptr;
        bindings.push_back(b);
        return bindings.back();
    }
    // Works by address, so b has to be an element of bindings and not a copy.
    size_t IndexOf(const Binding& b) const { return static_cast<size_t>(&b - bindings.data()); }
};

void QtParamMap::Impl::BindGroup(QButtonGroup* group, const ParamDef& def)
{
    const QList<QAbstractButton*> buttons = group->buttons();
    // Qt gives negative ids to buttons added without one. These are replaced by the button's
    // position, so three such buttons stand for the values 0, 1 and 2, while ids set explicitly
    // are kept.
    for (int i = 0; i < buttons.size(); ++i)
        if (group->id(buttons[i]) < 0)
            group->setId(buttons[i], i);
    Binding& b = Add(Kind::Group, def);
    b.group = group;
    const size_t k = IndexOf(b);
    // idClicked comes from user clicks and not from setChecked, so a refresh does not return here
    // as an edit.
    QObject::connect(group, &QButtonGroup::idClicked, self, [this, k](int id) {
        Binding& bb = bindings[k];
        Edit(bb, [&](PB2Value& v) { v.i = ClampChoice(bb, id); });
    });
}

// The first class that matches decides. If the parameter's type does not suit that class, the
// answer is false and no later branch is tried. Each handler captures the index k and looks up its
// binding when it runs.
bool QtParamMap::Impl::BindWidget(QWidget* w, const ParamDef& def)
{
    const int type = def.type;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (!IsChoiceKind(type))
            return false;
        const size_t k = IndexOf(Add(Kind::Combo, def));
        bindings[k].widget = combo;
        QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), self, [this, k](int index) {
            Binding& bb = bindings[k];
            auto* cb = qobject_cast<QComboBox*>(bb.widget.data());
            // Qt reports index -1 when the combo has no selection, for instance after it was
            // cleared. That is not a choice and must not be stored.
            if (index < 0 || !cb)
                return;
            bool isInt = false;
            const QVariant data = cb->itemData(index, Qt::UserRole);
            // Mirrors the lookup in RefreshBinding: integer item data is the value, and without it
            // the position is.
            int value = data.isValid() ? data.toInt(&isInt) : 0;
            if (!isInt)
                value = index;
            Edit(bb, [&](PB2Value& v) { v.i = ClampChoice(bb, value); });
        });
        return true;
    }
    if (auto* swatch = qobject_cast<QOrvaneColorSwatch*>(w)) {
        if (!IsColor3Kind(type) && !IsColor4Kind(type))
            return false;
        const size_t k = IndexOf(Add(Kind::Swatch, def));
        bindings[k].widget = swatch;
        QObject::connect(swatch, &QOrvaneColorSwatch::valueChanged, self, [this, k](const AColor& c) {
            Binding& bb = bindings[k];
            Edit(bb, [&](PB2Value& v) {
                if (IsColor4Kind(bb.type))
                    v.p4 = Point4(c.r, c.g, c.b, c.a);
                else
                    v.p = Point3(c.r, c.g, c.b);
            });
        });
        // Value changes between on and off fall into the hold opened by BeginDrag, which makes
        // them one undo step.
        QObject::connect(swatch, &QOrvaneColorSwatch::interactiveChanged, self,
                         [this, k](bool on, bool cancelled) {
                             on ? BeginDrag(bindings[k]) : EndDrag(bindings[k], cancelled);
                         });
        return true;
    }
    if (auto* box = qobject_cast<QDoubleSpinBox*>(w)) {
        if (!IsFloatKind(type) && !IsIntKind(type))
            return false;
        const size_t k = IndexOf(Add(Kind::DoubleSpin, def));
        bindings[k].widget = box;
        // Integer kinds and TYPE_PCNT_FRAC step by whole units and the other float kinds by 0.1,
        // all in shown units.
        box->setSingleStep(base_type(type) == TYPE_PCNT_FRAC || IsIntKind(type) ? 1.0 : 0.1);
        QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), self, [this, k](double shown) {
            Binding& bb = bindings[k];
            Edit(bb, [&](PB2Value& v) { FromShown(bb, shown, v); });
        });
        // A plain QDoubleSpinBox has no such signal, so each of its value changes is its own undo
        // step unless a hold is open.
        if (auto* host = qobject_cast<QorvaneDoubleSpinBox*>(box))
            QObject::connect(host, &QorvaneDoubleSpinBox::interactiveChanged, self,
                             [this, k](bool on, bool cancelled) {
                                 on ? BeginDrag(bindings[k]) : EndDrag(bindings[k], cancelled);
                             });
        return true;
    }
    if (auto* box = qobject_cast<QSpinBox*>(w)) {
        if (!IsFloatKind(type) && !IsIntKind(type))
            return false;
        const size_t k = IndexOf(Add(Kind::IntSpin, def));
        bindings[k].widget = box;
        QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), self, [this, k](int shown) {
            Binding& bb = bindings[k];
            Edit(bb, [&](PB2Value& v) { FromShown(bb, shown, v); });
        });
        if (auto* host = qobject_cast<QorvaneSpinBox*>(box))
            QObject::connect(host, &QorvaneSpinBox::interactiveChanged, self, [this, k](bool on, bool cancelled) {
                on ? BeginDrag(bindings[k]) : EndDrag(bindings[k], cancelled);
            });
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (!IsStringKind(type))
            return false;
        const size_t k = IndexOf(Add(Kind::LineEdit, def));
        bindings[k].widget = edit;
        QObject::connect(edit, &QLineEdit::editingFinished, self, [this, k]() {
            Binding& bb = bindings[k];
            auto* e = qobject_cast<QLineEdit*>(bb.widget.data());
            if (!e)
                return;
            const std::wstring text = e->text().toStdWString();
            PB2Value current;
            // editingFinished also fires when the field merely loses focus. Without this
            // comparison, leaving an untouched field would record an undo step that changes
            // nothing.
            if (Read(bb, Now(), current) && current.s == text)
                return;
            Edit(bb, [&](PB2Value& v) { v.s = text; });
        });
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (base_type(type) == TYPE_INODE) {
            const size_t k = IndexOf(Add(Kind::NodeButton, def));
            bindings[k].widget = button;
            // The checked state shows that picking is under way: checking the button starts the
            // mode, and unchecking it ends the mode.
            button->setCheckable(true);
            QObject::connect(button, &QAbstractButton::toggled, self, [this, k](bool on) {
                Binding& bb = bindings[k];
                auto* btn = qobject_cast<QAbstractButton*>(bb.widget.data());
                if (!btn)
                    return;
                if (on && Block())
                    NodeButtonPicker::Get().Start(self, bb.id, btn);
                else
                    NodeButtonPicker::Get().Stop(btn);
            });
            return true;
        }
        // A QCheckBox is taken as it is, while other buttons must already be checkable. A plain
        // push button with a parameter's name stays unbound.
        if ((qobject_cast<QCheckBox*>(w) || button->isCheckable()) && IsChoiceKind(type)) {
            const size_t k = IndexOf(Add(Kind::Check, def));
            bindings[k].widget = button;
            QObject::connect(button, &QAbstractButton::toggled, self, [this, k](bool on) {
                Binding& bb = bindings[k];
                // Stores just 0 or 1, even for an int parameter with a wider range.
                Edit(bb, [&](PB2Value& v) { v.i = on ? 1 : 0; });
            });
            return true;
        }
    }
    return false;
}

// Matches the internal names of the block's parameters against object names below root, in the
// order of the definitions. Each parameter gets at most one binding.
void QtParamMap::Impl::BindAll(QWidget* root)
{
    IParamBlock2* blk = Block();
    ParamBlockDesc2* desc = blk ? blk->GetDesc() : nullptr;
    if (!desc)
        return;
    // Button groups are searched separately because QButtonGroup is not a QWidget and would be
    // missing from the widget list.
    const QList<QButtonGroup*> groups = root->findChildren<QButtonGroup*>();
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // With at most one binding per definition, this capacity suffices, and the vector does not
    // move while it is being filled.
    bindings.reserve(static_cast<size_t>(desc->Count()));
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& def = desc->paramdefs[static_cast<size_t>(i)];
        if (def.int_name.empty() || (def.flags & P_OBSOLETE))
            continue;
        const QString name = QString::fromStdWString(def.int_name);
        bool bound = false;
        for (QButtonGroup* g : groups)
            if (g->objectName() == name) {
                if (IsChoiceKind(def.type))
                    BindGroup(g, def);
                // A group with the right name claims the parameter even if its type is unsuitable,
                // so no widget of the same name is tried after it.
                bound = true;
                break;
            }
        if (bound)
            continue;
        for (QWidget* w : widgets)
            if (w->objectName() == name) {
                BindWidget(w, def);
                // Only the first widget with the name is considered, whether or not BindWidget
                // accepted it.
                break;
            }
    }
}

// ---------------------------------------------------------------- QtParamMap
QtParamMap::QtParamMap(QWidget* rollup, IParamBlock2* pb, MapID id, ReferenceMaker* owner)
    : QObject(rollup), d(std::make_unique<Impl>()), mapId(id)
{
    // The map is a child of the rollup. It therefore dies with the rollup at the latest, and Find
    // can look it up among the children.
    setObjectName(QStringLiteral("qt_parammap"));
    d->self = this;
    d->rollup = rollup;
    d->pb = pb;
    d->pbToken = pb->LifeToken();
    d->owner = owner ? owner : pb->GetOwner();
    if (d->owner)
        d->ownerToken = d->owner->LifeToken();
    // The bindings are complete before the block learns of the map, so a notification sent from
    // SetMap onwards finds its widgets.
    d->BindAll(rollup);
    pb->SetMap(this, mapId);
    if (Interface* ip = GetCOREInterface()) {
        ip->RegisterTimeChangeCallback(this);
        d->timeRegistered = true;
    }
}

QtParamMap::~QtParamMap()
{
    // A drag still running when the rollup goes keeps what it did.
    for (Impl::Binding& b : d->bindings)
        if (b.ownsHold && theHold.HoldLevel() > 0) {
            b.ownsHold = false;
            theHold.Accept(b.Label());
        }
    // The picker is shared and outlives this map, so a pick that would write through the map has
    // to end now.
    NodeButtonPicker::Get().Forget(this);
    Release();
}

// Replaces a map the rollup already has, so there is one per rollup. The old one is deleted first,
// which frees its slot in its block before the new one registers. The rollup owns the result.
QtParamMap* QtParamMap::Bind(QWidget* rollup, IParamBlock2* pb, MapID mapId, ReferenceMaker* owner)
{
    if (!rollup || !pb)
        return nullptr;
    delete Find(rollup);
    auto* map = new QtParamMap(rollup, pb, mapId, owner);
    map->RefreshAll(Now());
    return map;
}

QtParamMap* QtParamMap::Find(const QWidget* rollup)
{
    if (!rollup)
        return nullptr;
    for (QObject* child : rollup->children())
        if (auto* m = qobject_cast<QtParamMap*>(child))
            return m;
    return nullptr;
}

IParamBlock2* QtParamMap::GetParamBlock() { return d->Block(); }
QWidget* QtParamMap::Rollup() const { return d->rollup; }
// Follows the same token scheme as Block(): null once the owner is gone.
ReferenceMaker* QtParamMap::Owner() const { return d->ownerToken && *d->ownerToken ? d->owner : nullptr; }
int QtParamMap::NumBindings() const { return static_cast<int>(d->bindings.size()); }

// Null for an unbound parameter and also for one bound to a button group, which BoundButtonGroup
// returns.
QWidget* QtParamMap::BoundWidget(ParamID id) const
{
    Impl::Binding* b = d->Find(id);
    return b ? b->widget.data() : nullptr;
}

QButtonGroup* QtParamMap::BoundButtonGroup(ParamID id) const
{
    Impl::Binding* b = d->Find(id);
    return b ? b->group.data() : nullptr;
}

bool QtParamMap::IsInteractive(ParamID id) const
{
    Impl::Binding* b = d->Find(id);
    return b && b->interactive;
}

// May run more than once, as each step tests or resets its own state. Afterwards Block() answers
// null, so Read and Write fail and the widgets no longer reach the block.
void QtParamMap::Release()
{
    if (d->timeRegistered) {
        if (Interface* ip = GetCOREInterface())
            ip->UnRegisterTimeChangeCallback(this);
        d->timeRegistered = false;
    }
    // Another map may have taken this slot in the meantime, so it is cleared only while it still
    // holds this one.
    if (IParamBlock2* pb = d->Block(); pb && pb->GetMap(mapId) == this)
        pb->SetMap(nullptr, mapId);
    d->pb = nullptr;
    d->pbToken.reset();
}

void QtParamMap::RefreshAll(TimeValue t)
{
    ++d->depth;
    for (Impl::Binding& b : d->bindings)
        d->RefreshBinding(b, t);
    --d->depth;
}

void QtParamMap::Refresh(ParamID id, TimeValue t)
{
    ++d->depth;
    for (Impl::Binding& b : d->bindings)
        if (b.id == id)
            d->RefreshBinding(b, t);
    --d->depth;
}

// Negative indices become 0, and parameters that are not tables are left alone. An index past the
// end is kept, but Read fails for it until the table has grown.
void QtParamMap::SetTabIndex(ParamID id, int tabIndex)
{
    for (Impl::Binding& b : d->bindings) {
        if (b.id == id && is_tab(b.type)) {
            b.tab = tabIndex < 0 ? 0 : tabIndex;
            d->RefreshBinding(b, Now());
        }
    }
}

// Also answers 0 for a parameter that is not bound.
int QtParamMap::TabIndex(ParamID id) const
{
    for (const Impl::Binding& b : d->bindings)
        if (b.id == id)
            return b.tab;
    return 0;
}

void QtParamMap::SetEditLabel(ParamID id, const WStr& label)
{
    for (Impl::Binding& b : d->bindings)
        if (b.id == id)
            b.label = label;
}

void QtParamMap::Invalidate(ParamID id, int tabIndex)
{
    if (!d->Block())
        return;
    const TimeValue t = Now();
    // A negative id stands for the whole block.
    if (id < 0) {
        UpdateUI(t);
        return;
    }
    // An index of 0 or below always refreshes. A higher one does so only if a bound widget shows
    // that entry: with the widget on entry 2, a change to entry 3 leaves it alone, but the rollup
    // is still told below.
    bool shown = tabIndex <= 0;
    for (const Impl::Binding& b : d->bindings)
        shown = shown || (b.id == id && b.tab == tabIndex);
    if (shown)
        Refresh(id, t);
    if (d->depth > 4)
        return;  // a rollup that keeps changing parameters from its own refresh
    auto* rollup = qobject_cast<QOrvaneParamBlockWidget*>(d->rollup.data());
    if (rollup) {
        // An override that sets a parameter can lead back into Invalidate. Each round adds one
        // here, so the override runs at depths 1 to 5 and the next nested call returns at the test
        // above.
        ++d->depth;
        rollup->UpdateParameterUI(t, id, tabIndex);
        --d->depth;
    }
}

// Refreshes the bound widgets first and then calls the rollup's override, which can thus rely on
// them showing time t. The depth limit is the one used in Invalidate.
void QtParamMap::UpdateUI(TimeValue t)
{
    if (!d->Block())
        return;
    RefreshAll(t);
    if (d->depth > 4)
        return;
    if (auto* rollup = qobject_cast<QOrvaneParamBlockWidget*>(d->rollup.data())) {
        ++d->depth;
        rollup->UpdateUI(t);
        --d->depth;
    }
}

void QtParamMap::TimeChanged(TimeValue t) { UpdateUI(t); }

// ---------------------------------------------------------------- QOrvaneParamBlockWidget
QOrvaneParamBlockWidget::QOrvaneParamBlockWidget(QWidget* parent) : QWidget(parent) {}

QOrvaneParamBlockWidget::~QOrvaneParamBlockWidget()
{
    // The binding goes first, so that nothing calls this rollup's overrides while it is being destroyed.
    delete QtParamMap::Find(this);
}

// A null block removes the binding. The block already bound is left as it is, so a repeated call
// does not rebuild the map or interrupt a drag.
void QOrvaneParamBlockWidget::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    QtParamMap* map = QtParamMap::Find(this);
    if (!paramBlock) {
        delete map;
        return;
    }
    if (map && map->GetParamBlock() == paramBlock)
        return;
    // The map id is read while the old map still exists, since Bind deletes that map before it
    // creates the new one.
    QtParamMap::Bind(this, paramBlock, map ? map->GetMapID() : 0, owner);
}

void QOrvaneParamBlockWidget::UpdateUI(TimeValue t)
{
    if (QtParamMap* map = QtParamMap::Find(this))
        map->RefreshAll(t);
}

// Empty by default, since Invalidate has already refreshed the bound widget. A rollup overrides it
// to update controls that are not bound.
void QOrvaneParamBlockWidget::UpdateParameterUI(TimeValue, ParamID, int) {}
void QOrvaneParamBlockWidget::SetupSpinnerSteps() {}

QtParamMap* QOrvaneParamBlockWidget::BoundParamMap() const { return QtParamMap::Find(this); }

IParamBlock2* QOrvaneParamBlockWidget::BoundParamBlock() const
{
    QtParamMap* map = QtParamMap::Find(this);
    return map ? map->GetParamBlock() : nullptr;
}

}  // namespace OrvaneSDK
