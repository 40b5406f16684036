// The track-view pick dialog.
#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/trackviewpick.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace OrvaneSDK {

namespace {

// Depths 0 to 32 are walked. The limit bounds the recursion on very deep hierarchies.
constexpr int kMaxDepth = 32;

// Walks the scene depth first and writes a row before the rows below it, so depth alone is enough
// to rebuild the tree from the flat list.
struct Walker {
    TrackViewFilter* filter;
    std::vector<TrackViewEntry> out;
    std::vector<Animatable*> path;  // the animatables above the current one

    bool Offered(Animatable* anim, Animatable* client, int subNum)
    {
        if (!anim)
            return false;
        // Without a filter everything is on offer; otherwise the filter's proc decides for each
        // track.
        return !filter || filter->proc(anim, client, subNum);
    }

    // Adds anim and what hangs below it; answers whether anything offered was added (else the rows are dropped).
    bool Add(Animatable* anim, Animatable* client, int subNum, const WStr& name, int depth)
    {
        // Only ancestors are checked, which stops cycles but still lists a track once under each
        // client that shares it.
        if (!anim || depth > kMaxDepth || std::find(path.begin(), path.end(), anim) != path.end())
            return false;
        const size_t at = out.size();
        TrackViewEntry e;
        e.anim = anim;
        e.client = client;
        e.subNum = subNum;
        e.depth = depth;
        e.name = name;
        // Roots and child nodes arrive with subNum -1. They are no sub-track of a client, so they
        // appear only as headings and the filter is not asked.
        e.offered = subNum >= 0 && Offered(anim, client, subNum);
        out.push_back(e);
        path.push_back(anim);
        bool any = e.offered;
        if (auto* node = dynamic_cast<INode*>(anim)) {
            for (int i = 0; i < node->NumSubs(); ++i)
                any |= AddSub(node, i, depth + 1);
            for (int i = 0; i < node->NumberOfChildren(); ++i)
                if (INode* child = node->GetChildNode(i))
                    any |= Add(child, node, -1, WStr(child->GetName()), depth + 1);
        } else {
            for (int i = 0; i < anim->NumSubs(); ++i)
                any |= AddSub(anim, i, depth + 1);
        }
        path.pop_back();
        // Nothing here or below is on offer, so the list is cut back to its length before this
        // row. An ancestor survives as long as one descendant is offered.
        if (!any)
            out.resize(at);
        return any;
    }

    bool AddSub(Animatable* client, int i, int depth)
    {
        Animatable* sub = client->SubAnim(i);
        if (!sub)
            return false;
        WStr name = client->SubAnimName(i);
        // An unnamed track takes its class name, and failing that its index: the sub at index 2
        // becomes "Track 2".
        if (name.empty()) {
            sub->GetClassName(name);
            if (name.empty())
                name = L"Track " + std::to_wstring(i);
        }
        return Add(sub, client, i, name, depth);
    }
};

}  // namespace

std::vector<TrackViewEntry> CollectTrackViewEntries(TrackViewFilter* filter)
{
    Walker w{filter, {}, {}};
    Interface* ip = GetCOREInterface();
    if (!ip)
        return {};
    // Both roots are rows of depth 0 and make separate trees. The global one is walked only if it
    // has items.
    if (INode* root = ip->GetRootNode())
        w.Add(root, nullptr, -1, WStr(L"World"), 0);
    if (ITrackViewNode* global = ip->GetTrackViewRootNode(); global && global->NumItems() > 0)
        w.Add(global, nullptr, -1, WStr(L"Global Tracks"), 0);
    // Moved explicitly, because a member of a local object would be copied on return.
    return std::move(w.out);
}

// ---------------------------------------------------------------- the dialog
QTrackViewPickDialog::QTrackViewPickDialog(TrackViewFilter* filter, QWidget* parent)
    : QDialog(parent), entries(CollectTrackViewEntries(filter))
{
    setObjectName(QStringLiteral("TrackViewPickDialog"));
    setWindowTitle(QStringLiteral("Track View Pick"));
    resize(320, 420);
    auto* lay = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tracks"));
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    lay->addWidget(tree);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    std::vector<QTreeWidgetItem*> parents;
    items.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TrackViewEntry& e = entries[i];
        // The parents vector holds the items above the current row. For depths 0, 1, 2, 1 it is
        // cut from 3 entries to 1 at the fourth row, which then hangs below the first. This relies
        // on depth growing by at most one per row.
        parents.resize(static_cast<size_t>(e.depth));
        QTreeWidgetItem* item = parents.empty() ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
        item->setText(0, QString::fromStdWString(e.name));
        // The row's index in entries; GetPick and the double click find the entry through it.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        // Headings stay enabled, so they can be folded and look normal, but they cannot be
        // selected.
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (e.offered)
            f |= Qt::ItemIsSelectable;
        item->setFlags(f);
        if (!e.offered) {
            QFont font = item->font(0);
            font.setItalic(true);
            item->setFont(0, font);
        }
        items.push_back(item);
        parents.push_back(item);
    }
    tree->expandAll();
    // Connected after the tree is filled; the UpdateOk call below sets the button's first state.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &QTrackViewPickDialog::UpdateOk);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
        // Double clicking a heading must not close the dialog, so only offered rows accept.
        if (i >= 0 && i < static_cast<int>(entries.size()) && entries[static_cast<size_t>(i)].offered)
            accept();
    });
    UpdateOk();
}

QTrackViewPickDialog::~QTrackViewPickDialog() = default;

void QTrackViewPickDialog::UpdateOk()
{
    TrackViewPick p;
    // Uses the same test as the final result, so Ok is enabled exactly when GetPick would succeed.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(GetPick(p));
}

// Returns false and leaves the selection alone for a bad index or a heading. On success the
// selection signal updates the Ok button.
bool QTrackViewPickDialog::SelectEntry(int index)
{
    if (index < 0 || index >= static_cast<int>(entries.size()) || !entries[static_cast<size_t>(index)].offered)
        return false;
    tree->clearSelection();
    QTreeWidgetItem* item = items[static_cast<size_t>(index)];
    item->setSelected(true);
    tree->setCurrentItem(item);
    return true;
}

// A shared track can have several rows; the first offered one in tree order is chosen. The
// overload with client and subNum tells them apart.
bool QTrackViewPickDialog::SelectTrack(Animatable* anim)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].offered && entries[i].anim == anim)
            return SelectEntry(static_cast<int>(i));
    return false;
}

bool QTrackViewPickDialog::SelectTrack(Animatable* client, int subNum)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].offered && entries[i].client == client && entries[i].subNum == subNum)
            return SelectEntry(static_cast<int>(i));
    return false;
}

// Leaves pick untouched when it returns false, which includes a selected track that is not a
// ReferenceTarget. pick.client is null if the client is not one.
bool QTrackViewPickDialog::GetPick(TrackViewPick& pick) const
{
    const QList<QTreeWidgetItem*> sel = tree->selectedItems();
    if (sel.isEmpty())
        return false;
    const int i = sel.front()->data(0, Qt::UserRole).toInt();
    if (i < 0 || i >= static_cast<int>(entries.size()))
        return false;
    const TrackViewEntry& e = entries[static_cast<size_t>(i)];
    auto* anim = dynamic_cast<ReferenceTarget*>(e.anim);
    if (!e.offered || !anim)
        return false;
    pick.anim = anim;
    pick.client = dynamic_cast<ReferenceTarget*>(e.client);
    pick.subNum = e.subNum;
    return true;
}

void InstallTrackViewPickDialog()
{
    SetTrackViewPickChooser([](TrackViewFilter* filter, TrackViewPick& pick) {
        // Without a GUI no dialog can be shown, so the pick counts as cancelled.
        if (!GetHostUI().GuiMode())
            return false;
        Interface* ip = GetCOREInterface();
        QTrackViewPickDialog dlg(filter, ip ? ip->GetMainWindow() : nullptr);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // The dialog is closed here but still exists, so its selection can be read.
        return dlg.GetPick(pick);
    });
}

}  // namespace OrvaneSDK
