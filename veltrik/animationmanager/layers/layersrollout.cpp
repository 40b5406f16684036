// The layers rollout, its row painter, the settings dialog and the track-bar key filter.
#include "animationmanager/layers/layersrollout.h"

#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layerenable.h"
#include "qtutils.h"

#include <orvane/hostui.h>
#include <orvane/notify.h>
#include <orvane/paramblockwidget.h>
#include <orvane/spinbox.h>
#include <orvane/trackview.h>

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

using OrvaneSDK::QorvaneDoubleSpinBox;
using Veltrik::Layers::Text;

QString QText(int id, const wchar_t* fallback) { return QString::fromStdWString(Text(id, fallback)); }

MSTR StepLabel() { return Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"); }

// Time 0 stands in when there is no core interface, so weights can still be read.
TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

void Redraw()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime());
}

// Paints a row: the panel, a coloured stripe for the layer type (none for a row without a type), then the text.
class AnimationLayerItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The panel, the stripe and the text are drawn in that order, because the panel would cover a
    // stripe painted before it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        // Without a widget there is no style to draw with, so the base class paints the whole row
        // and the stripe is left out.
        if (!style)
            return QStyledItemDelegate::paint(painter, option, index);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        // Refresh() stores the layer type under this role. The line that ShowEmpty() adds for
        // several sets has no such data, which is how it gets no stripe.
        const QVariant type = index.data(Qt::UserRole);
        if (type.isValid()) {
            // Type 0, the one the adjustment button adds, gets the orange stripe; any other value
            // gets the teal one.
            const QColor c = type.toInt() == 0 ? QColor(255, 177, 0) : QColor(71, 192, 192);
            painter->fillRect(QRect(opt.rect.left(), opt.rect.top(), 6, opt.rect.height()), c);
        }
        QStyleOptionViewItem text = opt;
        // The stripe is 6 pixels wide and 4 more are left free: in a row starting at x = 0 the
        // text area starts at 10. Only the copy is shifted.
        text.rect.setLeft(opt.rect.left() + 10);
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, opt.widget);
    }
};

class AnimationLayersSettingsQtDialog;

// ---------------------------------------------------------------- program-wide state
struct State {
    // A QPointer turns null when its widget is destroyed, so a page or dialog that goes away by
    // other means is seen as missing and not as a dangling pointer.
    QPointer<QWidget> rollout;
    QPointer<QDialog> settings;
    // These two are plain pointers that own nothing. ForgetSet() and ForgetLocalWeights() have to
    // be called before the objects go away, or the widgets would go on using them.
    AnimationLayers* shownSet = nullptr;
    AnimLayersLocalWeights* shownWeights = nullptr;
    bool several = false;
};

// A function-local static is built on first use, so it does not depend on the order in which
// static objects of different files are constructed.
State& S()
{
    static State s;
    return s;
}

// Counterpart of the registration in UpdateAnimationLayersRollup(). It accepts null, so callers
// need not check whether a set is shown.
void Unregister(AnimationLayers* set)
{
    if (Interface* ip = GetCOREInterface(); ip && set)
        ip->UnRegisterTimeChangeCallback(set);
}

// ---------------------------------------------------------------- the rollout
class AnimationLayersQtRollout : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit AnimationLayersQtRollout(QWidget* parent = nullptr);

    // This hook and the next are empty because the page is not bound to a parameter block; what it
    // shows comes from S() by way of Refresh().
    void SetParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override { Refresh(); }

    void Refresh();
    void ShowEmpty();
    void ShowLayerMenu(const QPoint& at);
    void OnNameEdited();

private:
    QPushButton* IconButton(const char* name, const char* icon, const QString& tip, int margin);
    void WeightChanged(bool global, double v);
    void Drag(bool interactive, bool cancelled);

    // True while Refresh() or ShowEmpty() fills the widgets. Qt also emits change signals for
    // values set by code, and the slots return early on this flag; without it a refresh would
    // write its values back to the set.
    bool updating = false;
    QPushButton* btnSettings = nullptr;
    QPushButton* btnEnableLayers = nullptr;
    QPushButton* btnAddAdjustmentLayer = nullptr;
    QPushButton* btnAddOverrideLayer = nullptr;
    QPushButton* btnRemoveLayer = nullptr;
    QPushButton* btnCollapseLayers = nullptr;
    QPushButton* btnDisableLayers = nullptr;
    QListWidget* listLayers = nullptr;
    QLabel* lblLayerName = nullptr;
    QLineEdit* txtName = nullptr;
    QCheckBox* chkIgnore = nullptr;
    QLabel* lblGlobalWeight = nullptr;
    QorvaneDoubleSpinBox* spinGlobalWeight = nullptr;
    QLabel* lblLocalWeight = nullptr;
    QorvaneDoubleSpinBox* spinLocalWeight = nullptr;
};

QPushButton* AnimationLayersQtRollout::IconButton(const char* name, const char* icon, const QString& tip, int margin)
{
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    SetupIconButton(b, QString::fromLatin1(icon), tip, 24, margin);
    return b;
}

AnimationLayersQtRollout::AnimationLayersQtRollout(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    setObjectName("AnimationLayersRollout");
    setWindowTitle(QText(954, L"Animation Layers"));
    resize(199, 316);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* main = new QVBoxLayout(this);
    main->setObjectName("verticalLayoutMain");

    auto* header = new QHBoxLayout;
    header->setObjectName("horizontalLayoutHeader");
    header->setSpacing(0);
    header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnSettings = IconButton("btnSettings", "Veltrik/Settings", QText(935, L"Settings"), 0);
    header->addWidget(btnSettings);
    main->addLayout(header);

    auto* toolbar = new QHBoxLayout;
    toolbar->setObjectName("horizontalLayoutToolbar");
    toolbar->setSpacing(0);
    toolbar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnEnableLayers = IconButton("btnEnableLayers", "Common\\Layers", QText(955, L"Enable Animation Layers"), 4);
    btnAddAdjustmentLayer = IconButton("btnAddAdjustmentLayer", "AnimationLayer\\AddAnimLayer",
                                       QText(967, L"Add Adjustment Layer"), 4);
    btnAddOverrideLayer =
        IconButton("btnAddOverrideLayer", "Veltrik/AddOverrideLayer", QText(968, L"Add Override Layer"), 4);
    btnRemoveLayer = IconButton("btnRemoveLayer", "AnimationLayer\\DeleteAnimLayer",
                                QText(958, L"Remove Animation Layer"), 4);
    btnCollapseLayers =
        IconButton("btnCollapseLayers", "AnimationLayer\\CollapseAnimLayer", QText(965, L"Collapse Layers"), 4);
    btnDisableLayers = IconButton("btnDisableLayers", "AnimationLayer\\DisableAnimLayer",
                                  QText(956, L"Disable Animation Layers"), 4);
    for (QPushButton* b : {btnEnableLayers, btnAddAdjustmentLayer, btnAddOverrideLayer, btnRemoveLayer,
                           btnCollapseLayers, btnDisableLayers})
        toolbar->addWidget(b);
    toolbar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    main->addLayout(toolbar);

    listLayers = new QListWidget(this);
    listLayers->setObjectName("listLayers");
    listLayers->setContextMenuPolicy(Qt::CustomContextMenu);
    // setItemDelegate() does not take ownership, so the delegate is given the list as its parent
    // and goes away with it.
    listLayers->setItemDelegate(new AnimationLayerItemDelegate(listLayers));
    main->addWidget(listLayers);

    auto* nameRow = new QHBoxLayout;
    nameRow->setObjectName("horizontalLayoutName");
    lblLayerName = new QLabel(QStringLiteral("Name:"), this);
    lblLayerName->setObjectName("lblLayerName");
    txtName = new QLineEdit(this);
    txtName->setObjectName("txtName");
    chkIgnore = new QCheckBox(QText(961, L"Ignore"), this);
    chkIgnore->setObjectName("chkIgnore");
    nameRow->addWidget(lblLayerName);
    nameRow->addWidget(txtName);
    nameRow->addWidget(chkIgnore);
    main->addLayout(nameRow);

    // Builds both weight rows. The label and spinner come in as references, so the lambda fills
    // the members that Refresh() and the connections below use; it has to run before those
    // connections are made.
    auto weightRow = [&](const char* layoutName, const char* labelName, const QString& text, const char* spinName,
                         QLabel*& label, QorvaneDoubleSpinBox*& spin) {
        auto* row = new QHBoxLayout;
        row->setObjectName(layoutName);
        label = new QLabel(text, this);
        label->setObjectName(labelName);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spin = new QorvaneDoubleSpinBox(this);
        spin->setObjectName(spinName);
        spin->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        spin->setDecimals(1);
        // The spinners work in percent while the weight controllers hold fractions.
        // WeightChanged() divides by 100 and Refresh() multiplies.
        spin->setRange(0.0, 100.0);
        spin->setSingleStep(1.0);
        row->addWidget(label);
        row->addWidget(spin);
        main->addLayout(row);
    };
    weightRow("horizontalLayoutGlobalWeight", "lblGlobalWeight", QStringLiteral("Global Weight:"),
              "spinGlobalWeight", lblGlobalWeight, spinGlobalWeight);
    weightRow("horizontalLayoutLocalWeight", "lblLocalWeight", QStringLiteral("Local Weight:"), "spinLocalWeight",
              lblLocalWeight, spinLocalWeight);

    connect(btnSettings, &QPushButton::clicked, this, [] { Veltrik::LayersUI::OpenSettings(); });
    connect(btnEnableLayers, &QPushButton::clicked, this, [] { EnableLayers(); });
    connect(btnDisableLayers, &QPushButton::clicked, this, [] { DisableLayers(); });
    // A full set says so instead of adding nothing without a word.
    auto add = [](int type) {
        // The set is read at the time of the click, since the page outlives any one set.
        AnimationLayers* set = S().shownSet;
        if (!set)
            return;
        if (set->GetLayerCount() >= kMaxAnimationLayers) {
            const MSTR title = Text(954, L"Animation Layers");
            MessageBoxW(nullptr, LayerSetFullText().c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
            return;
        }
        set->AddLayer(type, L"", -1);
    };
    // The lambda is captured by value, because it is a local of the constructor and the click
    // comes long after that has returned.
    connect(btnAddAdjustmentLayer, &QPushButton::clicked, this, [add] { add(0); });
    connect(btnAddOverrideLayer, &QPushButton::clicked, this, [add] { add(1); });
    connect(btnRemoveLayer, &QPushButton::clicked, this, [this] {
        // A row number can serve as a layer index because Refresh() adds one row per layer, in
        // order.
        if (AnimationLayers* set = S().shownSet)
            set->RemoveLayer(listLayers->currentRow());
    });
    connect(btnCollapseLayers, &QPushButton::clicked, this, [] {
        if (AnimationLayers* set = S().shownSet)
            set->CollapseLayers();
    });
    connect(listLayers, &QListWidget::currentRowChanged, this, [this](int r) {
        // Filling the list moves the current row too, and the flag keeps that from changing the
        // active layer. A row of -1 means that no row is current.
        if (updating || !S().shownSet || r < 0)
            return;
        S().shownSet->SetActiveLayer(r);
        Redraw();
    });
    connect(listLayers, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowLayerMenu(p); });
    connect(txtName, &QLineEdit::editingFinished, this, [this] { OnNameEdited(); });
    connect(chkIgnore, &QCheckBox::toggled, this, [this](bool on) {
        const int r = listLayers->currentRow();
        if (updating || !S().shownSet || r < 0)
            return;
        S().shownSet->SetLayerIgnore(r, on);
        Redraw();
    });
    connect(spinGlobalWeight, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { WeightChanged(true, v); });
    connect(spinLocalWeight, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { WeightChanged(false, v); });
    connect(spinGlobalWeight, &QorvaneDoubleSpinBox::interactiveChanged, this,
            [this](bool on, bool cancelled) { Drag(on, cancelled); });
    connect(spinLocalWeight, &QorvaneDoubleSpinBox::interactiveChanged, this,
            [this](bool on, bool cancelled) { Drag(on, cancelled); });

    // Comes after all widgets and connections exist, because it writes to nearly all of them; the
    // flag it sets keeps the new connections quiet.
    Refresh();
    SetupRolloutWidgets(this);
}

// A drag on a spinner reports true when it starts and false when it ends. The hold opened at the
// start stays open for all the values in between, and the end either cancels or accepts it, so
// each start needs its end.
void AnimationLayersQtRollout::Drag(bool interactive, bool cancelled)
{
    if (updating)
        return;
    if (interactive)
        theHold.Begin();
    else if (cancelled)
        theHold.Cancel();
    else
        theHold.Accept(StepLabel());
}

void AnimationLayersQtRollout::WeightChanged(bool global, double v)
{
    const int r = listLayers->currentRow();
    if (updating || r < 0)
        return;
    // Global weights come from the set, local ones from the shown node's weights. Without local
    // weights, as with two or more nodes selected, c stays null and nothing is written.
    Control* c = nullptr;
    if (global && S().shownSet)
        c = S().shownSet->GetLayerGlobalWeightControl(r);
    else if (!global && S().shownWeights)
        c = S().shownWeights->GetLayerLocalWeightControl(r);
    if (!c)
        return;
    // Percent to fraction: 75.0 in the spinner is stored as 0.75.
    float w = static_cast<float>(v * 0.01);
    theHold.Begin();
    c->SetValue(Now(), &w, 1, CTRL_ABSOLUTE);
    theHold.Accept(StepLabel());
    Redraw();
}

void AnimationLayersQtRollout::OnNameEdited()
{
    const int r = listLayers->currentRow();
    AnimationLayers* set = S().shownSet;
    if (updating || !set || r < 0)
        return;
    const MSTR text = txtName->text().toStdWString();
    // editingFinished also arrives when the field merely loses focus, so the name is written only
    // if it differs.
    if (text != set->GetLayerName(r))
        set->SetLayerName(r, text.c_str());
}

void AnimationLayersQtRollout::ShowLayerMenu(const QPoint& at)
{
    AnimationLayers* set = S().shownSet;
    // The menu acts on the row under the mouse, which need not be the current one. Over the empty
    // part of the list there is no item and no menu.
    QListWidgetItem* item = listLayers->itemAt(at);
    if (!set || !item)
        return;
    const int r = listLayers->row(item);
    const int n = set->GetLayerCount();
    QMenu menu(this);
    QAction* up = menu.addAction(QText(979, L"Move Layer Up"));
    QAction* down = menu.addAction(QText(980, L"Move Layer Down"));
    // Layer 0 keeps its place: it cannot move, and row 1 cannot move up past it. With n = 4, rows
    // 2 and 3 can go up and rows 1 and 2 can go down.
    up->setEnabled(r >= 2 && r < n);
    down->setEnabled(r >= 1 && r < n - 1);
    // The set and row are captured by value. The actions belong to the local menu, so these
    // connections end with it when the function returns.
    connect(up, &QAction::triggered, this, [set, r] { set->MoveLayerUp(r); });
    connect(down, &QAction::triggered, this, [set, r] { set->MoveLayerDown(r); });
    // For a list widget the reported position is relative to the viewport and not to the widget's
    // frame, so the viewport does the mapping.
    menu.exec(listLayers->viewport()->mapToGlobal(at));
}

void AnimationLayersQtRollout::ShowEmpty()
{
    updating = true;
    listLayers->clear();
    // Covers two cases: several sets give one line of explanation, no set leaves the list empty.
    // The list is disabled in both.
    if (S().several)
        listLayers->addItem(QText(972, L"Multiple Anim Layer Sets"));
    btnSettings->setEnabled(false);
    // Enabling stays available here, as it is the way from this state to a shown set; Refresh()
    // turns it off once there is one.
    btnEnableLayers->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddAdjustmentLayer, btnAddOverrideLayer, btnRemoveLayer,
                                                      btnCollapseLayers, btnDisableLayers, listLayers, lblLayerName,
                                                      txtName, chkIgnore, spinGlobalWeight, spinLocalWeight})
        w->setEnabled(false);
    txtName->clear();
    spinGlobalWeight->setValue(0.0);
    spinGlobalWeight->setAnimationKeyBrackets(false);
    spinLocalWeight->setValue(0.0);
    spinLocalWeight->setAnimationKeyBrackets(false);
    chkIgnore->setChecked(false);
    updating = false;
}

// Rebuilds the whole page from the shown set at the current time and keeps nothing from the
// previous state, so it can be called whenever a name, weight or layer may have changed.
void AnimationLayersQtRollout::Refresh()
{
    AnimationLayers* set = S().shownSet;
    if (S().several || !set) {
        ShowEmpty();
        return;
    }
    updating = true;
    btnSettings->setEnabled(true);
    btnEnableLayers->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddAdjustmentLayer, btnAddOverrideLayer, btnCollapseLayers,
                                                      btnDisableLayers, listLayers})
        w->setEnabled(true);
    const int n = set->GetLayerCount();
    const int a = set->GetActiveLayer();
    const TimeValue t = Now();
    AnimLayersLocalWeights* local = S().shownWeights;
    listLayers->clear();
    for (int i = 0; i < n; ++i) {
        QString text = QString::fromStdWString(set->GetLayerName(i));
        // Layer 0 is listed by name alone; the percentage is for the layers above it.
        if (i > 0) {
            // Without local weights the factor is 1, so the row shows the global weight alone.
            const float effective = set->GetLayerGlobalWeight(i, t) * (local ? local->GetLayerLocalWeight(i, t) : 1.0f);
            // Adding 0.5 before the cast rounds to the nearest whole percent: a global 0.5 and a
            // local 0.25 give 0.125, then 12.5 + 0.5 = 13, shown as (13%).
            const int percent = static_cast<int>(effective * 100.0f + 0.5f);
            text += QStringLiteral(" (%1%)").arg(percent);
        }
        // Passing the list as parent already appends the item, so no addItem() call follows.
        auto* item = new QListWidgetItem(text, listLayers);
        item->setData(Qt::UserRole, set->GetLayerType(i));
        if (i > 0 && set->GetLayerIgnore(i))
            item->setForeground(QColor(128, 128, 128));
    }
    // An active index outside the rows leaves the list without a current row, and the slots then
    // ignore edits because they test for r < 0.
    if (a >= 0 && a < n)
        listLayers->setCurrentRow(a);
    // Layer 0 can be renamed but not removed, ignored or weighted, hence the test a != 0 here and
    // below and its absence for the name field.
    btnRemoveLayer->setEnabled(n >= 1 && a != 0);
    lblLayerName->setEnabled(n >= 1);
    txtName->setEnabled(n >= 1);
    for (QWidget* w : std::initializer_list<QWidget*>{chkIgnore, lblGlobalWeight, spinGlobalWeight})
        w->setEnabled(n >= 1 && a != 0);
    // The local weight also needs the shown node's weights, which are null when two or more nodes
    // are selected.
    lblLocalWeight->setEnabled(n >= 1 && a != 0 && local);
    spinLocalWeight->setEnabled(n >= 1 && a != 0 && local);
    if (n >= 1 && a >= 0 && a < n) {
        txtName->setText(QString::fromStdWString(set->GetLayerName(a)));
        chkIgnore->setChecked(set->GetLayerIgnore(a));
        spinGlobalWeight->setValue(set->GetLayerGlobalWeight(a, t) * 100.0);
        Control* g = set->GetLayerGlobalWeightControl(a);
        // The brackets show that the weight has a key at the current time. The controller is
        // tested first because a layer may have none.
        spinGlobalWeight->setAnimationKeyBrackets(g && g->IsKeyAtTime(t, 7));
        spinLocalWeight->setValue(local ? local->GetLayerLocalWeight(a, t) * 100.0 : 0.0);
        Control* l = local ? local->GetLayerLocalWeightControl(a) : nullptr;
        spinLocalWeight->setAnimationKeyBrackets(l && l->IsKeyAtTime(t, 7));
    }
    // Has to stay the last step, after the final widget write; the early return above leaves
    // through ShowEmpty(), which resets the flag itself.
    updating = false;
}

// The cast holds because ShowAnimationLayersRollup() alone fills S().rollout, and with this type.
// With no page the result is null, so callers test it.
AnimationLayersQtRollout* TheRollout() { return static_cast<AnimationLayersQtRollout*>(S().rollout.data()); }

// ---------------------------------------------------------------- the settings dialog
class AnimationLayersSettingsQtDialog : public QDialog {
public:
    explicit AnimationLayersSettingsQtDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    {
        setObjectName("AnimationLayersSettingsDialog");
        setWindowTitle(QText(954, L"Animation Layers"));
        setWindowModality(Qt::ApplicationModal);
        // Deletion on close is left to closeEvent() and done(), which also clear the pointer in
        // S().
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(225, 110);
        main = new QVBoxLayout(this);
        main->setObjectName("verticalLayoutMain");
        chkDisplay = new QCheckBox(QStringLiteral("Display All Layers Keys / Tracks"), this);
        chkDisplay->setObjectName("chkDisplayAllLayersKeysTracks");
        chkIgnoreAbove = new QCheckBox(QText(964, L"Ignore Above Active"), this);
        chkIgnoreAbove->setObjectName("chkIgnoreAboveActive");
        chkEuler = new QCheckBox(QStringLiteral("Euler Blending"), this);
        chkEuler->setObjectName("chkEulerBlending");
        main->addWidget(chkDisplay);
        main->addWidget(chkIgnoreAbove);
        main->addWidget(chkEuler);
        auto* buttons = new QHBoxLayout;
        buttons->setObjectName("horizontalLayoutButtons");
        auto* ok = new QPushButton(QStringLiteral("Ok"), this);
        ok->setObjectName("btnOK");
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName("btnCancel");
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        main->addLayout(buttons);
        if (AnimationLayers* set = S().shownSet) {
            chkDisplay->setChecked(set->GetDisplayAllLayersKeysTracks());
            chkIgnoreAbove->setChecked(set->GetIgnoreAboveActive());
            chkEuler->setChecked(set->GetEulerBlending());
        }
        connect(ok, &QPushButton::clicked, this, [this] {
            // Asked for again, because the set may have gone since the dialog opened; OK then only
            // closes. The three options share one hold and so make one undo step.
            if (AnimationLayers* set = S().shownSet) {
                theHold.Begin();
                set->SetDisplayAllLayersKeysTracks(chkDisplay->isChecked());
                set->SetIgnoreAboveActive(chkIgnoreAbove->isChecked());
                set->SetEulerBlending(chkEuler->isChecked());
                theHold.Accept(StepLabel());
            }
            close();
        });
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        // The margin follows the interface scale: at a factor of 1.5 the 8 units become 12 pixels.
        const int m = static_cast<int>(8 * OrvaneSDK::GetUIScaleFactor());
        main->setContentsMargins(m, m, m, m);
        QDialog::showEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The closed dialog is not kept: the next opening reads the set's options afresh.
        QDialog::closeEvent(e);
        // Clearing the pointer lets OpenSettings() build a new dialog straight away. deleteLater()
        // is used because this object is still handling the event.
        S().settings.clear();
        deleteLater();
    }
    // Escape ends a dialog through reject() and done() without a close event, so the clean-up is
    // needed here as well. Closing a visible dialog runs both; that is fine, as clear() can be
    // repeated and repeated deleteLater() calls still delete once.
    void done(int r) override
    {
        QDialog::done(r);
        S().settings.clear();
        deleteLater();
    }

private:
    QVBoxLayout* main = nullptr;
    QCheckBox* chkDisplay = nullptr;
    QCheckBox* chkIgnoreAbove = nullptr;
    QCheckBox* chkEuler = nullptr;
};

}  // namespace

// ================================================================ entry points
void ShowAnimationLayersRollup()
{
    // An existing page is kept and only updated, so repeated calls do not add a second one.
    if (!S().rollout) {
        auto* r = new AnimationLayersQtRollout;
        S().rollout = r;
        if (Interface* ip = GetCOREInterface())
            ip->AddRollupPage(*r, Text(954, L"Animation Layers").c_str(), 0, 4000);
    }
    UpdateAnimationLayersRollup();
}

void CloseAnimationLayersRollup()
{
    // The local QPointer follows the widget through the removal: if the host destroys the page it
    // turns null, and the delete below then does nothing.
    if (QPointer<QWidget> page = S().rollout) {
        // Cleared before the page is removed, so a refresh arriving meanwhile finds no page.
        S().rollout.clear();
        if (Interface* ip = GetCOREInterface())
            ip->DeleteRollupPage(*page);
        // The command panel destroys its pages; a rollup host that keeps them leaves the widget to us.
        delete page.data();
    }
    // Done even when there was no page, because a set is registered for time changes whether or
    // not the rollout exists.
    Unregister(S().shownSet);
    S().shownSet = nullptr;
    S().shownWeights = nullptr;
}

void UpdateAnimationLayersRollup()
{
    State& s = S();
    // The old set is unregistered before the search and the new one registered at the end, so a
    // change of selection leaves no earlier set registered and the same set is not registered
    // twice.
    Unregister(s.shownSet);
    // Must start as null: with an empty selection the check returns without writing it.
    AnimLayersLocalWeights* weights = nullptr;
    bool several = false;
    AnimationLayers* set = CheckSelectionAnimationLayers(several, weights);
    s.several = several;
    s.shownWeights = weights;
    if (several || !set) {
        // With several sets the check still returns the last one found, so the pointers are
        // cleared explicitly; otherwise the buttons would act on just one of the sets.
        s.shownSet = nullptr;
        s.shownWeights = nullptr;
        if (TheRollout()) {
            TheRollout()->ShowEmpty();
            TheRollout()->Refresh();
        }
        return;
    }
    s.shownSet = set;
    if (TheRollout())
        TheRollout()->Refresh();
    if (Interface* ip = GetCOREInterface())
        ip->RegisterTimeChangeCallback(set);
    if (TheRollout())
        TheRollout()->Refresh();
}

// Returning true keeps the track. Parents that have nothing to do with layers pass, so the filter
// affects only what lies directly under a set or a layer controller.
bool AnimationLayersActiveFilter(Animatable*, Animatable* parent, int subNum, Animatable*, INode*)
{
    if (!parent)
        return true;
    if (parent->SuperClassID() == REF_TARGET_CLASS_ID && parent->ClassID() == ANIMATIONLAYERS_CLASS_ID) {
        auto* set = static_cast<AnimationLayers*>(parent);
        // With 3 layers, layer 1 active and the display option off, subs 0 and 2 are dropped and 1
        // passes. Sub 3 and above pass too, because they are not layers.
        return set->GetDisplayAllLayersKeysTracks() || subNum >= set->GetLayerCount() ||
               subNum == set->GetActiveLayer();
    }
    if (IAnimationLayers* al = GetAnimationLayersInterface(parent))
        return al->GetDisplayAllLayersKeysTracks() || subNum >= al->GetLayerCount() ||
               subNum == al->GetActiveLayer();
    return true;
}

void RegisterAnimationLayersActiveFilter()
{
    Interface* ip = GetCOREInterface();
    ITrackBar* bar = ip ? ip->GetTrackBar() : nullptr;
    // Any link of this chain may be null, for example when there is no track bar; the filter is
    // then simply not registered.
    auto* filters =
        bar ? dynamic_cast<ITrackBarFilterManager*>(bar->GetInterface(TRACKBAR_FILTER_MANAGER_INTERFACE)) : nullptr;
    if (!filters)
        return;
    filters->RegisterFilter(&AnimationLayersActiveFilter, nullptr, Text(962, L"Animation Layers Active Filter"),
                            Class_ID(0x683A39CC, 0x8B57C48E), true, true);
}

namespace {
void OnStartup(void*, NotifyInfo*) { RegisterAnimationLayersActiveFilter(); }
struct StartupRegistration {
    // Runs during static initialisation, when the host's interface may not be up, so it only asks
    // to be called at system startup and the track bar is looked up then.
    StartupRegistration() { RegisterNotification(&OnStartup, nullptr, NOTIFY_SYSTEM_STARTUP); }
} startupRegistration;
}  // namespace

namespace Veltrik::LayersUI {

namespace {
// The rollout shows nothing at once and takes the selection's set again once the deletion is over (a set or local
// weights going away may be part of a larger tear-down, during which the selection is not walked).
void RebuildLater()
{
    QWidget* r = S().rollout;
    if (!r)
        return;
    // What this shows depends on the caller: after ForgetSet() the empty page, after
    // ForgetLocalWeights() the same set without local weights.
    TheRollout()->Refresh();
    // The page is the timer's context object, so if it is destroyed before control returns to the
    // event loop the call is dropped.
    QTimer::singleShot(0, r, [] { UpdateAnimationLayersRollup(); });
}
}  // namespace

// For changes inside the shown set. It does not look at the selection again; when the set itself
// may be a different one, UpdateAnimationLayersRollup() is needed.
void RefreshShownSet()
{
    if (TheRollout() && S().shownSet)
        TheRollout()->Refresh();
}

void ForgetSet(AnimationLayers* set)
{
    // Any set may be reported here; one that is not shown changes nothing.
    if (!set || S().shownSet != set)
        return;
    Unregister(set);
    // Both pointers are cleared before RebuildLater(), which refreshes from them at once. The
    // weights go too, as they belong to the set that is leaving.
    S().shownSet = nullptr;
    S().shownWeights = nullptr;
    RebuildLater();
}

void ForgetLocalWeights(AnimLayersLocalWeights* weights)
{
    if (!weights || S().shownWeights != weights)
        return;
    // The set stays shown and registered; only the local weight spinner loses its source until the
    // delayed update looks at the selection again.
    S().shownWeights = nullptr;
    RebuildLater();
}

AnimationLayers* ShownSet() { return S().shownSet; }
AnimLayersLocalWeights* ShownLocalWeights() { return S().shownWeights; }
bool SeveralSetsShown() { return S().several; }
QWidget* Rollout() { return S().rollout.data(); }
QDialog* SettingsDialog() { return S().settings.data(); }

void OpenSettings()
{
    // Only one dialog exists at a time, so a second request brings the open one to the front.
    if (QDialog* d = S().settings) {
        d->raise();
        d->activateWindow();
        return;
    }
    Interface* ip = GetCOREInterface();
    auto* d = new AnimationLayersSettingsQtDialog(ip ? ip->GetMainWindow() : nullptr);
    S().settings = d;
    // show() returns at once even though the dialog is application modal, so the dialog cannot
    // rely on anything local to this function and reads the set from S().
    d->show();
}

}  // namespace Veltrik::LayersUI
