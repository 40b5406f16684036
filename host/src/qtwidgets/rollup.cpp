// The command panel and the automatic rollups of class descriptors.
#include <orvane/classdesc.h>
#include <orvane/custattrib.h>
#include <orvane/paramblockwidget.h>
#include <orvane/rollup.h>

#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace OrvaneSDK {

// ---------------------------------------------------------------- QRollupPanel
struct QRollupPanel::Rollout {
    QWidget* frame = nullptr;  // title bar + page
    QToolButton* title = nullptr;
    // A guarded pointer: when the owner deletes the page it turns null, and Forget and Clear
    // recognise the entry by that.
    QPointer<QWidget> page;
    QString text;
    DWORD flags = 0;
    int category = ROLLUP_CAT_STANDARD;
    // Kept apart from the page's own visibility, which also reads false while the whole panel is
    // hidden.
    bool open = true;
};

QRollupPanel::QRollupPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommandPanel"));
    column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(4);
    // The stretch stays the last item, as Relayout inserts the frames from index 0 up, and it
    // pushes the rollouts to the top.
    column->addStretch(1);
}

// Clear has to run here, while the list still exists. The base class deletes child widgets later,
// and their destroyed signals could then reach Forget after the list is gone.
QRollupPanel::~QRollupPanel()
{
    Uninstall();
    Clear();
}

// Without a core interface nothing is registered and installed stays false, so a later Uninstall
// leaves the host alone.
void QRollupPanel::Install()
{
    if (Interface* ip = GetCOREInterface()) {
        ip->SetRollupHost(this);
        installed = true;
    }
}

void QRollupPanel::Uninstall()
{
    if (!installed)
        return;
    if (Interface* ip = GetCOREInterface())
        ip->SetRollupHost(nullptr);
    installed = false;
}

bool QRollupPanel::IsInstalled() const { return installed; }

// Wraps the page in a frame below a title button and takes it over: the page becomes a child of
// the frame, and DeleteRollupPage deletes it. A null title falls back to the page's window title.
void QRollupPanel::AddRollupPage(QWidget& page, const MCHAR* title, DWORD flags, int category)
{
    const QString text = title ? QString::fromWCharArray(title) : page.windowTitle();
    // A page that is already listed keeps its frame and its open state. Returning here also avoids
    // a second entry and a second destroyed connection for the same widget.
    if (int i = IndexOf(&page); i >= 0) {
        Rollout* r = rollouts[static_cast<size_t>(i)];
        r->text = text;
        r->flags = flags;
        r->category = category;
        r->title->setText(text);
        Relayout();
        return;
    }
    auto* r = new Rollout;
    r->page = &page;
    r->text = text;
    r->flags = flags;
    r->category = category;
    // A page without a title bar offers nothing to click, so ROLLUP_NOBORDER overrides
    // APPENDROLL_CLOSED and the page starts open.
    r->open = (flags & APPENDROLL_CLOSED) == 0 || (flags & ROLLUP_NOBORDER) != 0;

    r->frame = new QWidget(this);
    r->frame->setObjectName(QStringLiteral("rollout"));
    auto* lay = new QVBoxLayout(r->frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    r->title = new QToolButton(r->frame);
    r->title->setObjectName(QStringLiteral("rolloutTitle"));
    r->title->setText(text);
    r->title->setCheckable(true);
    // Set before toggled is connected, so building the button does not call SetPageOpen for an
    // entry that is not in the list yet.
    r->title->setChecked(r->open);
    r->title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    r->title->setArrowType(r->open ? Qt::DownArrow : Qt::RightArrow);
    r->title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    r->title->setVisible((flags & ROLLUP_NOBORDER) == 0);
    lay->addWidget(r->title);
    page.setParent(r->frame);
    lay->addWidget(&page);
    // setParent hides a widget, so an open page has to be shown explicitly.
    page.setVisible(r->open);
    connect(r->title, &QToolButton::toggled, this, [this, r](bool on) {
        // The index is looked up at click time because Relayout may have moved the entry. If the
        // entry is gone, the result equals the list size and SetPageOpen ignores it.
        const int i = static_cast<int>(std::find(rollouts.begin(), rollouts.end(), r) - rollouts.begin());
        SetPageOpen(i, on);
    });
    // Covers pages deleted by somebody other than the panel; DeleteRollupPage cuts this connection
    // before its own delete.
    connect(&page, &QObject::destroyed, this, [this](QObject* obj) { Forget(obj); });
    rollouts.push_back(r);
    Relayout();
}

void QRollupPanel::DeleteRollupPage(QWidget& page)
{
    const int i = IndexOf(&page);
    if (i < 0)
        return;
    Rollout* r = rollouts[static_cast<size_t>(i)];
    // Taken out of the list before anything is deleted, so code run by the page's destructor no
    // longer finds the entry.
    rollouts.erase(rollouts.begin() + i);
    QWidget* p = r->page;
    if (p) {
        disconnect(p, &QObject::destroyed, this, nullptr);
        delete p;
    }
    delete r->frame;
    delete r;
    Relayout();
}

// Qt clears guarded pointers before it emits destroyed, so the entry is usually recognised by its
// null page and not by the address. One call removes at most one entry.
void QRollupPanel::Forget(QObject* page)
{
    for (size_t i = 0; i < rollouts.size(); ++i) {
        Rollout* r = rollouts[i];
        if (r->page.data() == page || !r->page) {
            rollouts.erase(rollouts.begin() + static_cast<long>(i));
            // Deferred, because the page may still be inside its destructor while it is a child of
            // this frame.
            r->frame->deleteLater();
            delete r;
            Relayout();
            return;
        }
    }
}

void QRollupPanel::Clear()
{
    // Every pass removes one entry, so the loop ends. Forget(nullptr) takes the first entry with a
    // null page, which need not be the last one in the list.
    while (!rollouts.empty()) {
        QWidget* p = rollouts.back()->page;
        if (p)
            DeleteRollupPage(*p);
        else
            Forget(nullptr);
    }
}

void QRollupPanel::Relayout()
{
    // The sort is stable, so pages of one category stay in the order they were added: A, B, C with
    // categories 20, 10, 20 show as B, A, C.
    std::stable_sort(rollouts.begin(), rollouts.end(),
                     [](const Rollout* a, const Rollout* b) { return a->category < b->category; });
    for (Rollout* r : rollouts)
        column->removeWidget(r->frame);
    for (size_t i = 0; i < rollouts.size(); ++i)
        column->insertWidget(static_cast<int>(i), rollouts[i]->frame);
}

int QRollupPanel::NumPages() const { return static_cast<int>(rollouts.size()); }

QWidget* QRollupPanel::Page(int i) const
{
    // Null means either a bad index or an entry whose page has just gone.
    return i >= 0 && i < NumPages() ? rollouts[static_cast<size_t>(i)]->page.data() : nullptr;
}

QString QRollupPanel::PageTitle(int i) const
{
    return i >= 0 && i < NumPages() ? rollouts[static_cast<size_t>(i)]->text : QString();
}

int QRollupPanel::PageCategory(int i) const
{
    return i >= 0 && i < NumPages() ? rollouts[static_cast<size_t>(i)]->category : 0;
}

DWORD QRollupPanel::PageFlags(int i) const
{
    return i >= 0 && i < NumPages() ? rollouts[static_cast<size_t>(i)]->flags : 0;
}

int QRollupPanel::IndexOf(const QWidget* page) const
{
    // Null is refused first, since it would otherwise match an entry whose page is gone.
    if (!page)
        return -1;
    for (size_t i = 0; i < rollouts.size(); ++i)
        if (rollouts[i]->page.data() == page)
            return static_cast<int>(i);
    return -1;
}

QWidget* QRollupPanel::FindPage(const QString& title) const
{
    for (const Rollout* r : rollouts)
        if (r->text == title)
            return r->page;
    return nullptr;
}

bool QRollupPanel::IsPageOpen(int i) const { return i >= 0 && i < NumPages() && rollouts[static_cast<size_t>(i)]->open; }

void QRollupPanel::SetPageOpen(int i, bool open)
{
    if (i < 0 || i >= NumPages())
        return;
    Rollout* r = rollouts[static_cast<size_t>(i)];
    r->open = open;
    if (r->page)
        r->page->setVisible(open);
    // When the call comes from code and not from a click, setChecked would emit toggled and enter
    // this method again.
    QSignalBlocker block(r->title);
    r->title->setChecked(open);
    r->title->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
}

// ---------------------------------------------------------------- automatic rollups of class descriptors
namespace {

// One page opened for a parameter block. obj serves only for comparing addresses; whether the
// object still lives is read from objToken, whose target is null for a dead object.
struct OpenRollup {
    ClassDesc2* cd;
    std::shared_ptr<ReferenceMaker*> objToken;
    ReferenceMaker* obj;
    ParamBlockDesc2* pbd;
    QPointer<QWidget> widget;
    IObjParam* ip;
};

std::vector<OpenRollup>& OpenRollups()
{
    // Allocated once and kept until the process ends, so no list destructor runs among the static
    // ones at exit.
    static auto* list = new std::vector<OpenRollup>();
    return *list;
}

// The block of obj that pbd describes.
IParamBlock2* FindBlock(ReferenceMaker* obj, ParamBlockDesc2* pbd)
{
    // The ID is only a quick first try, and the descriptor decides: a block with the same ID but
    // another descriptor is passed over. The block list comes next, then the references.
    if (IParamBlock2* pb = obj->GetParamBlockByID(pbd->ID); pb && pb->GetDesc() == pbd)
        return pb;
    for (int i = 0; i < obj->NumParamBlocks(); ++i)
        if (IParamBlock2* pb = obj->GetParamBlock(i); pb && pb->GetDesc() == pbd)
            return pb;
    for (int i = 0; i < obj->NumRefs(); ++i)
        if (auto* pb = dynamic_cast<IParamBlock2*>(obj->GetReference(i)); pb && pb->GetDesc() == pbd)
            return pb;
    return nullptr;
}

// A non-null ip must really be an Interface, as this downcast is not checked at run time.
Interface* PanelOf(IObjParam* ip) { return ip ? static_cast<Interface*>(ip) : GetCOREInterface(); }

}  // namespace

std::vector<QWidget*> OpenAutoRollups(ReferenceMaker* obj)
{
    std::vector<QWidget*> out;
    for (const OpenRollup& r : OpenRollups())
        if (r.obj == obj && r.objToken && *r.objToken && r.widget)
            out.push_back(r.widget);
    return out;
}

// Opens a page for each map of every block that asks for automatic Qt UI and is found on obj. Each
// page is recorded in OpenRollups, where ClassDescEndEditParams later finds it.
void ClassDescBeginEditParams(ClassDesc2* cd, IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev)
{
    if (!cd || !obj)
        return;
    Interface* panel = PanelOf(ip);
    for (int b = 0; b < cd->NumParamBlockDescs(); ++b) {
        ParamBlockDesc2* pbd = cd->GetParamBlockDesc(b);
        if (!pbd || !(pbd->flags & P_AUTO_UI_QT))
            continue;
        IParamBlock2* pb = FindBlock(obj, pbd);
        if (!pb)
            continue;
        // Copied, so the default entry for a block without maps does not end up in the descriptor.
        std::vector<ParamMapInfo> maps = pbd->maps;
        if (maps.empty())
            maps.push_back(ParamMapInfo{});
        for (const ParamMapInfo& info : maps) {
            // Zero stands for not given, here and for the category: the title then comes from
            // local_name and the category becomes ROLLUP_CAT_STANDARD.
            MSTR title = info.title ? pbd->GetString(info.title) : pbd->GetString(pbd->local_name);
            int rollupFlags = info.rollupFlags;
            int category = info.category ? info.category : ROLLUP_CAT_STANDARD;
            QWidget* w = cd->CreateQtWidget(*obj, *pb, info.id, title, rollupFlags, category);
            if (!w)
                continue;
            QtParamMap* map = QtParamMap::Find(w);
            // CreateQtWidget may already have bound the widget. That binding is kept only if it
            // names this very block and map.
            if (!map || map->GetParamBlock() != pb || map->GetMapID() != info.id)
                QtParamMap::Bind(w, pb, info.id, obj);
            if (auto* rollup = qobject_cast<QOrvaneParamBlockWidget*>(w)) {
                rollup->SetupSpinnerSteps();
                rollup->UpdateUI(panel ? panel->GetTime() : 0);
            }
            // Recorded even when there is no panel, so the widget is still deleted at the end of
            // editing.
            OpenRollups().push_back(OpenRollup{cd, obj->LifeToken(), obj, pbd, w, ip});
            if (panel)
                panel->AddRollupPage(*w, title.empty() ? nullptr : title.c_str(), static_cast<DWORD>(rollupFlags),
                                     category);
        }
    }
}

void ClassDescEndEditParams(ClassDesc2* cd, IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next)
{
    std::vector<OpenRollup>& open = OpenRollups();
    std::vector<OpenRollup> closing;
    for (auto it = open.begin(); it != open.end();) {
        // A null obj closes every page of cd. Pages whose object has died are swept up too,
        // whichever object was asked for.
        const bool mine = it->cd == cd && (it->obj == obj || !obj || !it->objToken || !*it->objToken);
        if (mine) {
            // Moved out of the shared list first, since releasing maps and deleting widgets below
            // can run code that reads or changes that list.
            closing.push_back(*it);
            it = open.erase(it);
        } else {
            ++it;
        }
    }
    // Closed in reverse order of opening.
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        QPointer<QWidget> w = it->widget;
        if (!w)
            continue;
        // The map is found through the widget, so it has to be released while the widget exists.
        if (QtParamMap* map = QtParamMap::Find(w))
            map->Release();
        if (Interface* panel = PanelOf(ip ? ip : it->ip))
            panel->DeleteRollupPage(*w);
        // If the panel deleted the page, as QRollupPanel does, w is null by now and this delete
        // does nothing.
        delete w.data();  // the rollup host kept it: it goes all the same
    }
}

void ClassDescInvalidateUI(ClassDesc2* cd, ParamBlockDesc2* pbd)
{
    const TimeValue t = GetCOREInterface() ? GetCOREInterface()->GetTime() : 0;
    // Collected first as guarded pointers: an update may open or close pages, which would upset a
    // loop over the list, and a widget deleted by an earlier update is skipped.
    std::vector<QPointer<QWidget>> widgets;
    for (const OpenRollup& r : OpenRollups())
        if (r.cd == cd && (!pbd || r.pbd == pbd))
            widgets.push_back(r.widget);
    for (const QPointer<QWidget>& w : widgets)
        if (w)
            if (QtParamMap* map = QtParamMap::Find(w))
                map->UpdateUI(t);
}

// ---------------------------------------------------------------- objects the command panel edits
namespace {

// Something open in the command panel: the holder and the custom attributes opened with it. Animatables that are
// not reference makers have no life token; they are taken as alive.
struct EditedObject {
    Animatable* obj;
    std::shared_ptr<ReferenceMaker*> token;
    // Attributes carry their own tokens because they can die while the holder lives on.
    std::vector<std::pair<CustAttrib*, std::shared_ptr<ReferenceMaker*>>> attribs;
};

std::vector<EditedObject>& Edited()
{
    static auto* list = new std::vector<EditedObject>();
    return *list;
}

std::shared_ptr<ReferenceMaker*> TokenOf(Animatable* a)
{
    auto* rm = dynamic_cast<ReferenceMaker*>(a);
    return rm ? rm->LifeToken() : nullptr;
}

// An empty token means there is nothing to ask and counts as alive; a token whose target is null
// means the object is dead.
bool Alive(const std::shared_ptr<ReferenceMaker*>& token) { return !token || *token; }

IObjParam* PanelParams(IObjParam* ip) { return ip ? ip : GetCOREObjParam(); }

// Closes e: its live attributes last first, then the holder while it lives.
void Close(EditedObject& e, IObjParam* ip, ULONG flags, Animatable* next)
{
    for (auto it = e.attribs.rbegin(); it != e.attribs.rend(); ++it)
        if (it->second && *it->second)
            it->first->EndEditParams(ip, flags, next);
    if (Alive(e.token))
        e.obj->EndEditParams(ip, flags, next);
}

// Takes the entry of obj out of the list (and the entries of holders deleted meanwhile, closing what of them lives).
bool TakeEdited(Animatable* obj, EditedObject& out, IObjParam* ip, ULONG flags)
{
    std::vector<EditedObject>& list = Edited();
    bool found = false;
    for (size_t i = 0; i < list.size();) {
        // Tested before the address, so a dead entry is never handed out for a new object at the
        // same address.
        if (!Alive(list[i].token)) {
            EditedObject dead = list[i];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            // The entry has left the list before its EndEditParams calls run. The index stays put
            // after an erase, as the next entry has moved into its place.
            Close(dead, ip, flags, nullptr);
            continue;
        }
        if (!found && list[i].obj == obj) {
            out = list[i];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
            continue;
        }
        ++i;
    }
    return found;
}

}  // namespace

void BeginEditObjectParams(IObjParam* ip, Animatable* obj, ULONG flags, Animatable* prev)
{
    if (!obj)
        return;
    ip = PanelParams(ip);
    EditedObject open;
    // An object that is already open is closed first, so reopening it does not leave two entries
    // behind.
    if (TakeEdited(obj, open, ip, flags))
        Close(open, ip, flags, nullptr);
    EditedObject e{obj, TokenOf(obj), {}};
    obj->BeginEditParams(ip, flags, prev);
    if (ICustAttribContainer* cc = obj->GetCustAttribContainer()) {
        // Collected first: an attribute's BeginEditParams may change the container.
        std::vector<CustAttrib*> attribs;
        for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
            if (CustAttrib* ca = cc->GetCustAttrib(i))
                attribs.push_back(ca);
        for (CustAttrib* ca : attribs) {
            // Fetched before the call, because BeginEditParams might delete the attribute and the
            // pointer could not be asked afterwards.
            std::shared_ptr<ReferenceMaker*> token = ca->LifeToken();
            ca->BeginEditParams(ip, flags, prev);
            e.attribs.emplace_back(ca, token);
        }
    }
    // Added last, so EditedObjects does not report obj while its BeginEditParams is still running.
    Edited().push_back(std::move(e));
}

// Does nothing for a null object or one that is not open, so an unmatched call has no effect on
// obj.
void EndEditObjectParams(IObjParam* ip, Animatable* obj, ULONG flags, Animatable* next)
{
    ip = PanelParams(ip);
    EditedObject e;
    if (obj && TakeEdited(obj, e, ip, flags))
        Close(e, ip, flags, next);
}

// Lists the objects in the order they were opened and leaves out those that died without being
// closed.
std::vector<Animatable*> EditedObjects()
{
    std::vector<Animatable*> out;
    for (const EditedObject& e : Edited())
        if (Alive(e.token))
            out.push_back(e.obj);
    return out;
}

}  // namespace OrvaneSDK
