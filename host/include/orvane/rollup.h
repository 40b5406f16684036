// The command panel: the column of rollups that objects open while they are edited.
//
// QRollupPanel is the host's rollup host (RollupHost of core.h): installed on the core interface
// (Interface::SetRollupHost, or Install()), it receives every Interface::AddRollupPage / DeleteRollupPage.
// Pages are kept in category order (lower categories first, ROLLUP_CAT_STANDARD 4000 by default); pages of the
// same category keep the order they were added in. Each page sits in a rollout with a title bar that opens and
// closes it. The panel owns the pages it holds: DeleteRollupPage destroys the page at once, and so does the panel's
// own destruction. A page destroyed by someone else leaves the panel by itself.
//
// The automatic rollups of class descriptors are opened here too: ClassDesc2::BeginEditParams opens, for every
// block descriptor of the class flagged P_AUTO_UI_QT and every map of it, the widget the descriptor's
// CreateQtWidget makes for the object's block, binds it to the block (QtParamMap, see paramblockwidget.h), calls
// its SetupSpinnerSteps and adds it with AddRollupPage of the interface given (the core interface when none). The
// descriptor's CreateQtWidget hands the rollup its owner and block itself (SetParamBlock); the host does not call
// it again. ClassDesc2::EndEditParams closes the rollups it opened for that object (DeleteRollupPage; a page the
// rollup host did not destroy is destroyed then). ClassDesc2::InvalidateUI refreshes them.
//
// What the panel edits is opened with BeginEditObjectParams (below): the object's rollups, then its custom
// attributes'.
#pragma once

#include <orvane/core.h>

#include <QString>
#include <QWidget>

#include <vector>

class QVBoxLayout;
class QToolButton;

// Rollup flags of AddRollupPage.
inline constexpr DWORD APPENDROLL_CLOSED = 0x0001;   // the rollout starts closed
inline constexpr DWORD DONTAUTOCLOSE = 0x0008;
inline constexpr DWORD ROLLUP_SAVECAT = 0x0010;
inline constexpr DWORD ROLLUP_USEREPLACEDCAT = 0x0020;
inline constexpr DWORD ROLLUP_NOBORDER = 0x0040;     // no title bar: the page is always open
inline constexpr DWORD ROLLUP_DONTAUTOSCROLL = 0x0080;

namespace OrvaneSDK {

class QRollupPanel : public QWidget, public RollupHost {
    Q_OBJECT

public:
    explicit QRollupPanel(QWidget* parent = nullptr);
    // Uninstalls itself and destroys the pages it still holds.
    ~QRollupPanel() override;

    // Makes this panel the core interface's rollup host / gives the place back to the default one.
    void Install();
    void Uninstall();
    bool IsInstalled() const;

    // ---- RollupHost
    // Adds page (once; adding it again changes its title, flags and category). A null title shows the page's
    // window title.
    void AddRollupPage(QWidget& page, const MCHAR* title, DWORD flags, int category) override;
    // Takes page out and destroys it. Nothing for a page the panel does not hold.
    void DeleteRollupPage(QWidget& page) override;

    // ---- the pages, in the order shown
    int NumPages() const;
    QWidget* Page(int i) const;
    QString PageTitle(int i) const;
    int PageCategory(int i) const;
    DWORD PageFlags(int i) const;
    int IndexOf(const QWidget* page) const;
    // The first page with that title, or null.
    QWidget* FindPage(const QString& title) const;
    bool IsPageOpen(int i) const;
    void SetPageOpen(int i, bool open);
    // Destroys every page.
    void Clear();

private:
    struct Rollout;
    void Relayout();
    void Forget(QObject* page);
    std::vector<Rollout*> rollouts;
    QVBoxLayout* column = nullptr;
    bool installed = false;
};

// The rollups ClassDesc2::BeginEditParams opened for obj and has not closed, in the order they were opened.
std::vector<QWidget*> OpenAutoRollups(ReferenceMaker* obj);

// The command panel opening and closing what it edits (an object, a modifier, a controller ...), with the custom
// attributes it carries. BeginEditObjectParams calls obj's BeginEditParams, then BeginEditParams of every custom
// attribute in obj's container, in the container's order, so their rollups come below the holder's own (within a
// category). EndEditObjectParams closes what was opened with obj, last first: the attributes (those deleted
// meanwhile are passed over; one added meanwhile was never opened and is not closed), then obj itself. Opening an
// object that is open already closes it first; closing one that is not open does nothing. ip null: the core
// interface. EditedObjects lists the objects open, in the order they were opened.
void BeginEditObjectParams(IObjParam* ip, Animatable* obj, ULONG flags, Animatable* prev = nullptr);
void EndEditObjectParams(IObjParam* ip, Animatable* obj, ULONG flags, Animatable* next = nullptr);
std::vector<Animatable*> EditedObjects();

}  // namespace OrvaneSDK
