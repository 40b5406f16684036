// The property dialogs of the panel manager.
#include "uipanel/uipaneldialogs.h"

#include "controllers/connectiontarget.h"
#include "controllers/floatconnection.h"
#include "nodehelpers.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/spinbox.h>
#include <orvane/trackview.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Scales a size in design pixels by the host's UI scale and drops the fraction: at a factor of
// 1.25, Px(25) gives 31.25 and so 31.
int Px(double v) { return int(v * OrvaneSDK::GetUIScaleFactor(-1)); }

// Walks the node tree depth first and appends a node before its children, so the list follows the
// scene hierarchy. The test is made per node: nodes that share one panel object are each listed.
// Existing entries of out are kept.
void CollectUIPanelNodes(INode* node, std::vector<INode*>& out)
{
    // A null root or child ends that branch, so callers need not check the node first.
    if (!node)
        return;
    Object* obj = GetNodeBaseObject(node);
    if (obj && obj->ClassID() == UIPANEL_CLASS_ID)
        out.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        CollectUIPanelNodes(node->GetChildNode(i), out);
}

// The OK / Cancel row of the forms (horizontalLayoutBtn: an expanding spacer, btnOk, btnCancel).
QHBoxLayout* ButtonRow(QWidget* parent, QPushButton*& ok, const QString& okText, QPushButton*& cancel)
{
    // The layout has no parent yet; the caller must add it to its own layout, which then takes
    // ownership. The buttons belong to the given parent. No signals are connected here: the caller
    // gets both buttons through the reference arguments and connects them itself.
    auto* row = NameFormObject(new QHBoxLayout(), "horizontalLayoutBtn");
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ok = NameFormObject(new QPushButton(okText, parent), "btnOk");
    cancel = NameFormObject(new QPushButton(QObject::tr("Cancel"), parent), "btnCancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

// ---------------------------------------------------------------- open from scene

QUIPanelOpenFromSceneDlg::QUIPanelOpenFromSceneDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Open from Scene"));
    setModal(true);
    resize(Px(280), Px(350));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(Px(8), Px(8), Px(8), Px(8));
    main->setSpacing(Px(6));
    auto* group = new QGroupBox(tr("UI Panels in the Scene"), this);
    auto* gl = new QVBoxLayout(group);
    gl->setContentsMargins(Px(6), Px(6), Px(6), Px(6));
    list = new QListWidget(group);
    // Several panels can be picked at once, which is why OnOpen returns a list of nodes and not a
    // single one.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    gl->addWidget(list);
    main->addWidget(group, 1);
    auto* row = new QHBoxLayout();
    row->setSpacing(Px(10));
    auto* open = new QPushButton(tr("Open"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    open->setFixedSize(Px(110), Px(25));
    cancel->setFixedSize(Px(110), Px(25));
    row->addWidget(open);
    row->addWidget(cancel);
    main->addLayout(row);
    // The scene is read once, while the dialog is built. List rows are added in the order of
    // panels, and OnOpen turns a row back into a node by that index, so the list must not be
    // sorted or filtered without changing OnOpen too.
    CollectUIPanelNodes(GetCOREInterface()->GetRootNode(), panels);
    for (INode* n : panels)
        list->addItem(QString::fromWCharArray(n->GetName()));
    connect(open, &QPushButton::clicked, this, [this] { OnOpen(); });
    // A double click acts as the Open button and so takes the whole current selection, not just
    // the item under the cursor.
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOpen(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void QUIPanelOpenFromSceneDlg::OnOpen()
{
    // The earlier result is dropped first, so chosen holds only the nodes of this call. With
    // nothing selected the dialog is still accepted and chosen is empty, which the caller has to
    // expect.
    chosen.clear();
    for (QListWidgetItem* item : list->selectedItems()) {
        const int row = list->row(item);
        // Keeps the row inside panels before it is used as an index; a row of -1, which Qt returns
        // for an item that is not in the list, is skipped.
        if (row >= 0 && row < int(panels.size()))
            chosen.push_back(panels[row]);
    }
    accept();
}

// ---------------------------------------------------------------- position / size

QUIPanelPositionSizeDlg::QUIPanelPositionSizeDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("QUIPanelPositionSizeDlg");
    setWindowTitle(tr("UI Control Position / Size"));
    setModal(true);
    resize(267, 192);
    auto* main = NameFormObject(new QVBoxLayout(this), "verticalLayoutMain");
    struct Field {
        const char *text, *label, *box;
        OrvaneSDK::QorvaneSpinBox** out;
    };
    // Builds one group of two label and box pairs side by side. Each Field carries the address of
    // a member pointer, through which the new box is handed back, so that SetValues and OnOk can
    // reach it later.
    auto pair = [this](QGroupBox* g, const char* layout, Field a, Field b) {
        auto* row = NameFormObject(new QHBoxLayout(g), layout);
        for (const Field& f : {a, b}) {
            auto* l = NameFormObject(new QLabel(tr(f.text), g), f.label);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Labels and boxes ignore their width hints, so the row shares out its width without
            // regard to text length; a long label does not squeeze the box next to it.
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* box = NameFormObject(new OrvaneSDK::QorvaneSpinBox(g), f.box);
            // The range is set before any value arrives, because a Qt spin box clamps to its range
            // and the default of 0 to 99 would cut negative or large positions.
            box->setRange(-9999999, 9999999);
            box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->addWidget(l);
            row->addWidget(box);
            *f.out = box;
        }
    };
    auto* gp = NameFormObject(new QGroupBox(tr("Position"), this), "groupPosition");
    pair(gp, "horizontalLayoutPos", {"Pos X:", "lblPosX", "spinPosX", &spinPosX},
         {"Pos Y:", "lblPosY", "spinPosY", &spinPosY});
    auto* gs = NameFormObject(new QGroupBox(tr("Size"), this), "groupSize");
    pair(gs, "horizontalLayoutSize", {"Width:", "lblWidth", "spinWidth", &spinWidth},
         {"Height:", "lblHeight", "spinHeight", &spinHeight});
    main->addWidget(gp);
    main->addWidget(gs);
    // Both pointers are filled by ButtonRow and have no value before that call.
    QPushButton *ok, *cancel;
    main->addLayout(ButtonRow(this, ok, tr("OK"), cancel));
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void QUIPanelPositionSizeDlg::SetValues(int px, int py, int width, int height)
{
    // Only fills the boxes. The stored result that GetValues reads stays as it was until OnOk
    // runs.
    spinPosX->setValue(px);
    spinPosY->setValue(py);
    spinWidth->setValue(width);
    spinHeight->setValue(height);
}

void QUIPanelPositionSizeDlg::GetValues(int& px, int& py, int& width, int& height) const
{
    // Returns what OnOk stored, not what the boxes show now. Call it after the dialog was
    // accepted; after a cancel, the edits made in the boxes are not in it.
    px = x;
    py = y;
    width = w;
    height = h;
}

void QUIPanelPositionSizeDlg::OnOk()
{
    // Copies the boxes into the result before accept() ends the dialog, so a caller that continues
    // after the modal loop finds the final values.
    x = spinPosX->value();
    y = spinPosY->value();
    w = spinWidth->value();
    h = spinHeight->value();
    accept();
}

// ---------------------------------------------------------------- slider / spinner properties

bool QUIPanelSliderSpinnerDlg::IsOneAxisValueControl(Animatable* c)
{
    // The family is decided by class, not by parameters: a control of another class fails even if
    // it has a uic_value. Null and anything that is not a UI control give false.
    UIControl* u = AsUIControl(c);
    return u && (u->ClassID() == UISLIDER_CLASS_ID || u->ClassID() == UISPINNER_CLASS_ID);
}

bool QUIPanelSliderSpinnerDlg::IsTwoAxisValueControl(Animatable* c)
{
    UIControl* u = AsUIControl(c);
    return u && (u->ClassID() == UI2DSLIDER_CLASS_ID || u->ClassID() == UI2DSPINNER_CLASS_ID);
}

bool QUIPanelSliderSpinnerDlg::IsValueControl(Animatable* c)
{
    // The union of both families, used for the display parameters that sliders and spinners of one
    // and two axes share.
    return IsOneAxisValueControl(c) || IsTwoAxisValueControl(c);
}

// Reads parameter id from the selected controls that pass test and have it, at the current time.
// The result is the value of the first match in draw order, count the number of matches, and
// differs tells whether a later one deviates from the first. Values 3, 3 and 5 give 3, count 3 and
// differs true. With count 0 the result is an empty FPValue, so callers check count before they
// use it.
FPValue QUIPanelSliderSpinnerDlg::GetSelectedParam(UIPanel* panel, ParamID id, int& count, bool& differs,
                                                   FamilyTest test)
{
    FPValue result;
    // Both outputs are reset before the early return, so a missing panel reads as "no control
    // matches" and leaves no stale count from an earlier call.
    count = 0;
    differs = false;
    if (!panel || !panel->pblock)
        return result;
    const TimeValue t = GetCOREInterface()->GetTime();
    const int n = panel->pblock->Count(uip_uiControls);
    for (int i = 0; i < n; ++i) {
        UIControl* c = panel->GetControl(i);
        if (!c || !test(c) || !c->pblock || !UIPanel::IsSelectedWithParam(c->pblock, id))
            continue;
        const FPValue v = GetFPValue(c->pblock, id, t);
        // The first match becomes the reference and is not compared with itself. Once differs is
        // true it stays true, whatever the remaining controls hold.
        if (count++ == 0)
            result = v;
        else if (!CompareFPValues(result, v))
            differs = true;
    }
    return result;
}

// Writes value to the same set of controls that GetSelectedParam reads. It opens no undo step of
// its own; OnOk holds one around its calls, so that a whole form is undone at once.
void QUIPanelSliderSpinnerDlg::SetSelectedParam(UIPanel* panel, ParamID id, const FPValue& value, FamilyTest test)
{
    if (!panel || !panel->pblock)
        return;
    const TimeValue t = GetCOREInterface()->GetTime();
    const int n = panel->pblock->Count(uip_uiControls);
    // The type of the passed value, not that of the parameter, picks the branch below. A value
    // that is neither float, integer, index nor boolean writes nothing.
    const ParamType2 type = value.BaseType();
    for (int i = 0; i < n; ++i) {
        UIControl* c = panel->GetControl(i);
        if (!c || !test(c) || !c->pblock || !UIPanel::IsSelectedWithParam(c->pblock, id))
            continue;
        IParamBlock2* pb = c->pblock;
        if (type == TYPE_FLOAT) {
            // A copy for each control, since clamping changes it: 12 becomes 10 on a control with
            // the range 0 to 10 and stays 12 on one with 0 to 20.
            float v = value.GetFloat();
            auto clampTo = [&](ParamID lo, ParamID hi) {
                if (HasParam(pb, lo) && HasParam(pb, hi)) {
                    // The limits are read at time 0, while the value is written at the current
                    // time t. A control that lacks either limit takes the value unclamped.
                    const float a = pb->GetFloat(lo, 0), b = pb->GetFloat(hi, 0);
                    v = v < a ? a : (v > b ? b : v);
                }
            };
            // Only the three live values are clamped, each against its own pair of limits.
            // Defaults, scales and the limits themselves are written as given.
            if (id == uic_value)
                clampTo(uic_value_min, uic_value_max);
            else if (id == uic_x_value)
                clampTo(uic_x_value_min, uic_x_value_max);
            else if (id == uic_y_value)
                clampTo(uic_y_value_min, uic_y_value_max);
            pb->SetValue(id, t, v);
        } else if (type == TYPE_INT || type == TYPE_INDEX) {
            pb->SetValue(id, t, value.GetInt());
        } else if (type == TYPE_BOOL || type == TYPE_bool) {
            pb->SetValue(id, t, value.GetBool() ? 1 : 0);
        }
    }
}

QUIPanelSliderSpinnerDlg::QUIPanelSliderSpinnerDlg(UIPanel* p, QWidget* parent) : QDialog(parent), panel(p)
{
    setObjectName("QUIPanelSliderSpinnerDlg");
    setWindowTitle(tr("Slider / Spinner Properties"));
    setModal(true);
    resize(340, 620);
    auto* main = NameFormObject(new QVBoxLayout(this), "verticalLayoutMain");
    // One value row: a horizontal layout of a label (right-aligned) and its widget, all named as in the form.
    auto row = [](QWidget* g, QBoxLayout* into, const char* layout, const char* text, const char* labelName,
                  QWidget* w) {
        auto* l = NameFormObject(new QHBoxLayout(), layout);
        auto* label = NameFormObject(new QLabel(QObject::tr(text), g), labelName);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->addWidget(label);
        l->addWidget(w);
        into->addLayout(l);
        // The label is returned so that the constructor can keep those of the scale rows, which
        // InitFromSelection greys out together with their boxes.
        return label;
    };
    auto spin = [this](QWidget* g, ParamID id, const char* name) {
        auto* s = NameFormObject(new OrvaneSDK::QorvaneDoubleSpinBox(g), name);
        s->setSingleStep(0.1);
        s->setRange(-9999999.0, 9999999.0);
        s->setValue(0);
        // Files the box under its parameter. InitFromSelection and OnOk find it only through this
        // map, so a parameter they name without a box made here would give a null pointer.
        spins[id] = s;
        return s;
    };

    groupSliderSpinner = NameFormObject(new QGroupBox(tr("Slider / Spinner"), this), "groupSliderSpinner");
    auto* v1 = NameFormObject(new QVBoxLayout(groupSliderSpinner), "verticalLayoutSliderSpinner");
    comboType = NameFormObject(new QComboBox(groupSliderSpinner), "comboType");
    comboType->addItems({tr("Horizontal"), tr("Vertical"), tr("Diagonal")});
    row(groupSliderSpinner, v1, "layoutType", "Type:", "lblType", comboType);
    const struct {
        ParamID id;
        const char *layout, *text, *label, *box;
    } oneAxis[] = {{uic_value, "layoutValue", "Value:", "lblValue", "spinValue"},
                   {uic_value_min, "layoutValueMin", "Min:", "lblValueMin", "spinValueMin"},
                   {uic_value_max, "layoutValueMax", "Max:", "lblValueMax", "spinValueMax"},
                   {uic_default, "layoutDefault", "Default:", "lblDefault", "spinDefault"},
                   {uic_scale, "layoutScale", "Scale:", "lblScale", "spinScale"}};
    for (const auto& f : oneAxis) {
        QLabel* label = row(groupSliderSpinner, v1, f.layout, f.text, f.label, spin(groupSliderSpinner, f.id, f.box));
        if (f.id == uic_scale)
            lblScale = label;
    }
    btnConnectValue = NameFormObject(new QPushButton(tr("Connect Value"), groupSliderSpinner), "btnConnectValue");
    auto* cv = NameFormObject(new QHBoxLayout(), "layoutConnectValue");
    cv->addStretch(1);
    cv->addWidget(btnConnectValue);
    v1->addLayout(cv);
    main->addWidget(groupSliderSpinner);

    group2DSliderSpinner = NameFormObject(new QGroupBox(tr("2D Slider / Spinner"), this), "group2DSliderSpinner");
    auto* v2 = NameFormObject(new QVBoxLayout(group2DSliderSpinner), "verticalLayout2D");
    // Each pair row: layout2D<Row> holding layoutX<Row> (lblX<Row>, spinX<Row>) and layoutY<Row> likewise; the names
    // of the minimum and maximum rows say "ValueMin" / "ValueMax".
    const struct {
        const char *row, *xName, *yName, *xText, *yText;
        ParamID xi, yi;
    } pairs[] = {{"Value", "XValue", "YValue", "X Value:", "Y Value:", uic_x_value, uic_y_value},
                 {"ValueMin", "XValueMin", "YValueMin", "X Min:", "Y Min:", uic_x_value_min, uic_y_value_min},
                 {"ValueMax", "XValueMax", "YValueMax", "X Max:", "Y Max:", uic_x_value_max, uic_y_value_max},
                 {"Default", "XDefault", "YDefault", "X Default:", "Y Default:", uic_x_default, uic_y_default},
                 {"Scale", "XScale", "YScale", "X Scale:", "Y Scale:", uic_x_scale, uic_y_scale}};
    // Joins prefix and stem into an object name, so "spin" and "XValueMin" give "spinXValueMin".
    // The temporary lives until the end of the full statement, which keeps the constData()
    // pointers below valid during the calls that receive them.
    auto name = [](const char* prefix, const char* stem) { return QByteArray(prefix) + stem; };
    for (const auto& pr : pairs) {
        auto* h = NameFormObject(new QHBoxLayout(), name("layout2D", pr.row).constData());
        auto* lx = new QVBoxLayout();
        auto* ly = new QVBoxLayout();
        QLabel* xlab = row(group2DSliderSpinner, lx, name("layout", pr.xName).constData(), pr.xText,
                           name("lbl", pr.xName).constData(),
                           spin(group2DSliderSpinner, pr.xi, name("spin", pr.xName).constData()));
        QLabel* ylab = row(group2DSliderSpinner, ly, name("layout", pr.yName).constData(), pr.yText,
                           name("lbl", pr.yName).constData(),
                           spin(group2DSliderSpinner, pr.yi, name("spin", pr.yName).constData()));
        // Both scale boxes come from this one row, so testing the X parameter is enough to catch
        // both labels.
        if (pr.xi == uic_x_scale) {
            lblXScale = xlab;
            lblYScale = ylab;
        }
        h->addLayout(lx);
        h->addLayout(ly);
        v2->addLayout(h);
    }
    auto* c2 = NameFormObject(new QHBoxLayout(), "layout2DConnect");
    btnConnectXValue = NameFormObject(new QPushButton(tr("Connect X Value"), group2DSliderSpinner), "btnConnectXValue");
    btnConnectYValue = NameFormObject(new QPushButton(tr("Connect Y Value"), group2DSliderSpinner), "btnConnectYValue");
    c2->addWidget(btnConnectXValue);
    c2->addWidget(btnConnectYValue);
    v2->addLayout(c2);
    main->addWidget(group2DSliderSpinner);

    groupDisplay = NameFormObject(new QGroupBox(tr("Display"), this), "groupDisplay");
    auto* v3 = NameFormObject(new QVBoxLayout(groupDisplay), "verticalLayoutDisplay");
    spinJoystickRadius = NameFormObject(new OrvaneSDK::QorvaneSpinBox(groupDisplay), "spinJoystickRadius");
    // Unlike the value boxes, this one starts at 0: the radius cannot be entered as a negative
    // number.
    spinJoystickRadius->setRange(0, 9999999);
    row(groupDisplay, v3, "layoutJoystick", "Joystick Radius:", "lblJoystickRadius", spinJoystickRadius);
    chkDisplayLabel = NameFormObject(new QCheckBox(tr("Display Label"), groupDisplay), "chkDisplayLabel");
    chkDisplayValue = NameFormObject(new QCheckBox(tr("Display Value"), groupDisplay), "chkDisplayValue");
    v3->addWidget(chkDisplayLabel);
    v3->addWidget(chkDisplayValue);
    main->addWidget(groupDisplay);

    QPushButton *ok, *cancel;
    main->addLayout(ButtonRow(this, ok, tr("OK"), cancel));
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnConnectValue, &QPushButton::clicked, this, [this] { OnConnectValue(); });
    connect(btnConnectXValue, &QPushButton::clicked, this, [this] { OnConnectXValue(); });
    connect(btnConnectYValue, &QPushButton::clicked, this, [this] { OnConnectYValue(); });

    // Must run before the signals below are connected. Filling a box emits valueChanged, which
    // would mark the field as edited, and OK would then write the shown value to every matching
    // control.
    InitFromSelection();
    // Only the fields the user chose or typed in afterwards are written back, also where the choice equals what the
    // field showed (the "Horizontal" or the 0 shown for controls that differ); a changed value counts too.
    auto typedIn = [this](QAbstractSpinBox* box, ParamID id) {
        // A spin box emits no valueChanged when the same number is typed again, so its inner line
        // edit is watched as well. textEdited fires for user input only, not for setValue.
        if (auto* line = box->findChild<QLineEdit*>())
            connect(line, &QLineEdit::textEdited, this, [this, id] { edited[id] = true; });
    };
    for (auto& [id, box] : spins) {
        // A plain copy for the lambda to capture, because a structured binding cannot be captured
        // before C++20.
        const ParamID pid = id;
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, pid] { edited[pid] = true; });
        typedIn(box, pid);
    }
    connect(comboType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { edited[uic_type] = true; });
    // currentIndexChanged stays silent when the user picks the entry already shown; activated
    // fires for that choice too.
    connect(comboType, QOverload<int>::of(&QComboBox::activated), this, [this] { edited[uic_type] = true; });
    connect(spinJoystickRadius, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this] { edited[uic_joystick_radius] = true; });
    typedIn(spinJoystickRadius, uic_joystick_radius);
    connect(chkDisplayLabel, &QCheckBox::toggled, this, [this] { edited[uic_display_label] = true; });
    connect(chkDisplayValue, &QCheckBox::toggled, this, [this] { edited[uic_display_value] = true; });
    // The layout's minimum size stops the shrinking, so the dialog ends up as small as its
    // contents allow, in place of the size set at the top.
    resize(0, 0);
}

void QUIPanelSliderSpinnerDlg::InitFromSelection()
{
    if (!panel)
        return;
    // Both variables are shared by all the queries below and overwritten by each, so a count
    // needed later is copied right after its query.
    int count = 0;
    bool differs = false;
    bool one = false, two = false, display = false;
    // Loads one float field and returns how many controls have the parameter. Any match raises
    // used, which enables the group, but the box is filled only when all agree: two sliders at 3
    // and 5 leave it at 0, enabled and unedited, so OK keeps both values.
    auto number = [&](ParamID id, FamilyTest test, bool& used) {
        const FPValue v = GetSelectedParam(panel, id, count, differs, test);
        if (count > 0)
            used = true;
        if (count > 0 && !differs && v.BaseType() == TYPE_FLOAT)
            spins[id]->setValue(v.GetFloat());
        return count;
    };
    {
        const FPValue v = GetSelectedParam(panel, uic_type, count, differs, IsOneAxisValueControl);
        if (count > 0)
            one = true;
        const ParamType2 t = v.BaseType();
        // The index is checked against the combo box, so a stored type outside its entries leaves
        // the first entry showing.
        if (count > 0 && !differs && (t == TYPE_INT || t == TYPE_INDEX) && v.GetInt() >= 0 &&
            v.GetInt() < comboType->count())
            comboType->setCurrentIndex(v.GetInt());
    }
    const int valueCount = number(uic_value, IsOneAxisValueControl, one);
    number(uic_value_min, IsOneAxisValueControl, one);
    number(uic_value_max, IsOneAxisValueControl, one);
    number(uic_default, IsOneAxisValueControl, one);
    const int scaleCount = number(uic_scale, IsOneAxisValueControl, one);
    const int xCount = number(uic_x_value, IsTwoAxisValueControl, two);
    const int yCount = number(uic_y_value, IsTwoAxisValueControl, two);
    int xScaleCount = 0, yScaleCount = 0;
    for (ParamID id : {uic_x_value_min, uic_y_value_min, uic_x_value_max, uic_y_value_max, uic_x_default,
                       uic_y_default, uic_x_scale, uic_y_scale}) {
        const int c = number(id, IsTwoAxisValueControl, two);
        if (id == uic_x_scale)
            xScaleCount = c;
        if (id == uic_y_scale)
            yScaleCount = c;
    }
    {
        const FPValue v = GetSelectedParam(panel, uic_joystick_radius, count, differs, IsValueControl);
        if (count > 0)
            display = true;
        const ParamType2 t = v.BaseType();
        if (count > 0 && !differs) {
            if (t == TYPE_INT || t == TYPE_INDEX)
                spinJoystickRadius->setValue(v.GetInt());
            else if (t == TYPE_FLOAT)
                spinJoystickRadius->setValue(int(v.GetFloat()));
        }
    }
    for (auto [id, box] : {std::pair{uic_display_label, chkDisplayLabel}, std::pair{uic_display_value, chkDisplayValue}}) {
        const FPValue v = GetSelectedParam(panel, id, count, differs, IsValueControl);
        if (count > 0)
            display = true;
        const ParamType2 t = v.BaseType();
        if (count > 0 && !differs && (t == TYPE_BOOL || t == TYPE_bool || t == TYPE_INT))
            box->setChecked(v.GetInt() != 0);
    }
    // OnOk reads these enabled states back to decide which families it writes, so they are part of
    // the logic and not just appearance.
    groupSliderSpinner->setEnabled(one);
    group2DSliderSpinner->setEnabled(two);
    groupDisplay->setEnabled(display);
    // Scale has its own count because a group can be enabled by controls that lack this parameter.
    lblScale->setEnabled(scaleCount > 0);
    spins[uic_scale]->setEnabled(scaleCount > 0);
    lblXScale->setEnabled(xScaleCount > 0);
    spins[uic_x_scale]->setEnabled(xScaleCount > 0);
    lblYScale->setEnabled(yScaleCount > 0);
    spins[uic_y_scale]->setEnabled(yScaleCount > 0);
    // A connection has a single source, so each button needs exactly one selected control with its
    // value; with two or more it stays grey.
    btnConnectValue->setEnabled(valueCount == 1);
    btnConnectXValue->setEnabled(xCount == 1);
    btnConnectYValue->setEnabled(yCount == 1);
}

void QUIPanelSliderSpinnerDlg::OnOk()
{
    if (!panel) {
        reject();
        return;
    }
    // One hold spans all the writes below, which makes the whole form a single undo step.
    theHold.Begin();
    const bool one = groupSliderSpinner->isEnabled(), two = group2DSliderSpinner->isEnabled(),
               display = groupDisplay->isEnabled();
    auto writeFloat = [this](ParamID id, FamilyTest test) {
        // Unedited fields are skipped, so controls that differ keep their own values. Looking up a
        // parameter that was never marked gives false.
        if (edited[id])
            SetSelectedParam(panel, id, FPValue(TYPE_FLOAT, float(spins[id]->value())), test);
    };
    if (one) {
        if (edited[uic_type])
            SetSelectedParam(panel, uic_type, FPValue(TYPE_INT, comboType->currentIndex()), IsOneAxisValueControl);
        // The range first, so that a new value is clamped into the new range.
        for (ParamID id : {uic_value_min, uic_value_max, uic_value, uic_default, uic_scale})
            writeFloat(id, IsOneAxisValueControl);
    }
    if (two)
        for (ParamID id : {uic_x_value_min, uic_y_value_min, uic_x_value_max, uic_y_value_max, uic_x_value,
                           uic_y_value, uic_x_default, uic_y_default, uic_x_scale, uic_y_scale})
            writeFloat(id, IsTwoAxisValueControl);
    if (display) {
        if (edited[uic_joystick_radius])
            SetSelectedParam(panel, uic_joystick_radius, FPValue(TYPE_FLOAT, float(spinJoystickRadius->value())),
                             IsValueControl);
        if (edited[uic_display_label])
            SetSelectedParam(panel, uic_display_label, FPValue(TYPE_BOOL, chkDisplayLabel->isChecked()),
                             IsValueControl);
        if (edited[uic_display_value])
            SetSelectedParam(panel, uic_display_value, FPValue(TYPE_BOOL, chkDisplayValue->isChecked()),
                             IsValueControl);
    }
    if (theHold.Holding())
        theHold.Accept(GetString(282));
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    accept();
}

// Makes the selected control's value drive a track picked by the user. It takes effect at once, in
// an undo step of its own, so cancelling the properties dialog afterwards does not take it back.
void QUIPanelSliderSpinnerDlg::ConnectValue(ParamID id, FamilyTest test)
{
    if (!panel || !panel->pblock)
        return;
    UIControl* found = nullptr;
    const int n = panel->pblock->Count(uip_uiControls);
    // Stops at the first match in draw order, so the lowest index wins if several controls
    // qualify.
    for (int i = 0; i < n && !found; ++i) {
        UIControl* c = panel->GetControl(i);
        if (c && test(c) && c->pblock && UIPanel::IsSelectedWithParam(c->pblock, id))
            found = c;
    }
    if (!found) {
        OrvaneSDK::GetHostUI().MessageBox(L"Invalid selected UI control", L"UI Panel", MB_OK | MB_ICONWARNING);
        return;
    }
    Interface* ip = GetCOREInterface();
    TrackViewPick pick;
    ConnectionTarget::FloatFilter filter;
    // The user may close the picker or choose something without an owner to assign to. No hold is
    // open yet at this point, so returning leaves nothing to roll back.
    if (!ip->TrackViewPickDlg(nullptr, &pick, &filter, 0) || !pick.anim || !pick.client)
        return;
    // The connection is a float controller, so tracks of another superclass than these two are
    // left unchanged, without a message.
    const SClass_ID sc = pick.anim->SuperClassID();
    if (sc != CTRL_FLOAT_CLASS_ID && sc != 0x900F)
        return;
    try {
        // Opened before the controller is created, so that its creation, its settings and the
        // assignment are undone together.
        theHold.Begin();
        auto* conn = static_cast<FloatConnection*>(ip->CreateInstance(CTRL_FLOAT_CLASS_ID, FLOATCONNECTION_CLASS_ID));
        if (conn) {
            // The source is given as a block and a sub-animatable number, so the parameter ID is
            // first translated into its number within the control's block.
            const int sub = found->pblock->GetAnimNum(id, 0);
            conn->SetSourceTrack(found->pblock, sub);
            if (IParamBlock2* cpb = conn->GetParamBlock(0))
                cpb->SetValue(FloatConnection::fc_two_way, 0, 1);
            // Done last, when source and two-way flag are already set, so the picked track never
            // gets a half configured controller. It goes to the track's owner, in the slot the
            // user picked.
            pick.client->AssignController(conn, pick.subNum);
        }
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    } catch (...) {
        // Cancel restores what was changed before the exception. The test guards against ending a
        // hold that is not open, for instance when Begin itself failed.
        if (theHold.Holding())
            theHold.Cancel();
        OrvaneSDK::GetHostUI().MessageBox(L"Error assigning connection", L"UI Panel", MB_OK | MB_ICONERROR);
    }
}

// ---------------------------------------------------------------- rename

QUIPanelRenameDlg::QUIPanelRenameDlg(const QString& currentName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Rename UI Panel"));
    setModal(true);
    setFixedWidth(Px(320));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(Px(10), Px(10), Px(10), Px(10));
    main->setSpacing(Px(8));
    // Keeps the dialog from being made smaller than its contents need, while the width is fixed
    // above.
    main->setSizeConstraint(QLayout::SetMinimumSize);
    main->addWidget(new QLabel(tr("New Name:"), this));
    edit = new QLineEdit(currentName, this);
    // The old name is preselected, so typing replaces it at once.
    edit->selectAll();
    main->addWidget(edit);
    QPushButton *ok, *cancel;
    main->addLayout(ButtonRow(this, ok, tr("Ok"), cancel));
    ok->setFixedSize(Px(68), Px(23));
    cancel->setFixedSize(Px(68), Px(23));
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(edit, &QLineEdit::returnPressed, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void QUIPanelRenameDlg::OnOk()
{
    // Only stores the text; renaming the node is left to the caller. Outer blanks are removed, so
    // "  Face  " gives "Face", and a text of blanks only is accepted as an empty name, which the
    // caller has to handle.
    name = edit->text().trimmed();
    accept();
}
