// The plug-in's icons: every icon name the plug-in asks for has a picture, and every button of its rollouts and
// dialogs that shows no text shows a picture instead. The animation manager rollout is also rendered as a picture
// (build/pictures/animation-manager-rollout.png) with its icons checked in the rendering.
#include "rig_fixture.h"

#include "aboutdlg.h"
#include "animationmanager/animationmanagerrollout.h"
#include "animationmanager/import/bakescene.h"
#include "animationmanager/import/missingnodesdlg.h"
#include "animationmanager/layers/layersrollout.h"
#include "poses/posekitdialogs.h"
#include "poses/posekitmanager.h"
#include "uipanel/uipaneldialogs.h"
#include "uipanel/uipanelmanager.h"
#include "veltrik.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/object.h>
#include <orvane/qtwidgets.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A picture, not a blank square: a fair share of the pixels differs from the corner.
bool ShowsAPicture(const QImage& img)
{
    if (img.isNull())
        return false;
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    int differ = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            differ += argb.pixel(x, y) != argb.pixel(0, 0);
    return differ * 10 >= argb.width() * argb.height();
}

bool ShowsAPicture(const QIcon& icon, QSize size)
{
    if (icon.isNull())
        return false;
    if (size.isEmpty())
        size = QSize(16, 16);
    return ShowsAPicture(icon.pixmap(size).toImage());
}

// A button that shows nothing but its icon: no text and no arrow. Check boxes and radio buttons show their box.
bool IconOnly(const QAbstractButton* b)
{
    if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b) || !b->text().isEmpty())
        return false;
    if (auto* tool = qobject_cast<const QToolButton*>(b); tool && tool->arrowType() != Qt::NoArrow)
        return false;
    // The host's colour swatches paint their colour; a table's corner and a tab bar's scroll arrows are Qt's own.
    if (b->inherits("OrvaneSDK::QOrvaneColorSwatch") || b->inherits("QTableCornerButton"))
        return false;
    return !(b->parentWidget() && b->parentWidget()->inherits("QTabBar"));
}

std::string Describe(const QAbstractButton* b)
{
    QString where;
    for (const QWidget* w = b; w; w = w->parentWidget())
        where = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()) +
                (where.isEmpty() ? QString() : QStringLiteral("/") + where);
    return (where + QStringLiteral(" (tip \"") + b->toolTip() + QStringLiteral("\")")).toStdString();
}

// What a sweep found: every icon-only button seen (by object name) and those without a picture.
struct Sweep {
    std::set<std::string> seen;
    std::vector<std::string> blank;

    // Looks at every button alive: open rollups, dialogs and windows.
    void Look()
    {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            if (!b || !IconOnly(b))
                continue;
            seen.insert(b->objectName().toStdString());
            if (!ShowsAPicture(b->icon(), b->iconSize()))
                blank.push_back(Describe(b));
        }
    }
};

class IconTest : public rigtest::SceneTest {
protected:
    void SetUp() override
    {
        rigtest::SceneTest::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
    }
    void TearDown() override
    {
        CloseAnimationManagerSettingsDialog();
        CloseAnimationManagerRollup();
        for (ReferenceTarget* t : kept)
            t->DecKeepAlive();
        kept.clear();
        rigtest::SceneTest::TearDown();
        delete panel;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Animatable* Create(ClassDesc* d)
    {
        Animatable* a = ClassDirectory::GetInstance().CreateInstance(d->SuperClassID(), d->ClassID(), FALSE);
        if (auto* t = dynamic_cast<ReferenceTarget*>(a)) {
            t->IncKeepAlive();
            kept.push_back(t);
        }
        return a;
    }

    // Opens the class's rollups in the command panel as the host does for what it edits (objects on a node,
    // modifiers on a node's stack, controllers in the motion panel), looks and closes them; controllers also open
    // their track dialogs.
    void OpenClass(ClassDesc* d, Sweep& sweep)
    {
        Animatable* a = Create(d);
        if (!a)
            return;
        ULONG flags = 0;
        if (auto* obj = dynamic_cast<Object*>(a); obj && d->SuperClassID() != CUST_ATTRIB_CLASS_ID) {
            INode* node = ip->CreateObjectNode(obj);
            ip->SelectNode(node);
            flags = BEGIN_EDIT_CREATE;
        } else if (auto* mod = dynamic_cast<Modifier*>(a)) {
            INode* node = rigtest::MakePointNode(L"Holder", Point3(0.0f, 0.0f, 0.0f));
            IDerivedObject* derived = CreateDerivedObject(node->GetObjectRef());
            node->SetObjectRef(derived);
            derived->AddModifier(mod);
            ip->SelectNode(node);
        } else if (dynamic_cast<Control*>(a)) {
            flags = BEGIN_EDIT_MOTION;
        }
        OrvaneSDK::BeginEditObjectParams(GetCOREObjParam(), a, flags);
        sweep.Look();
        OrvaneSDK::EndEditObjectParams(GetCOREObjParam(), a, flags);
        if (auto* c = dynamic_cast<Control*>(a)) {
            c->EditTrackParams(0, nullptr, L"Track", nullptr, nullptr, 0);
            sweep.Look();
        }
        CloseTopLevels();
    }

    static void CloseTopLevels()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && !qobject_cast<OrvaneSDK::QRollupPanel*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
    std::vector<ReferenceTarget*> kept;
};

TEST_F(IconTest, EveryIconNameThePlugInUsesHasAPicture)
{
    // The names are read from the sources, so that a new button cannot name an icon nobody drew.
    const QRegularExpression literal(
        QStringLiteral(R"re("((?:Veltrik|MainUI|Common|AnimationLayer)(?:/|\\\\)[A-Za-z0-9_]+)")re"));
    QSet<QString> names = {QString::fromLatin1(OrvaneSDK::kIconAlignToX), QString::fromLatin1(OrvaneSDK::kIconAlignToY),
                           QString::fromLatin1(OrvaneSDK::kIconAlignToZ)};
    QDirIterator it(QStringLiteral(VELTRIK_SOURCE_DIR "/veltrik"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();)
            names.insert(m.next().captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    }
    EXPECT_GE(names.size(), 20) << "the sources name fewer icons than the rollouts show";
    for (const QString& name : names)
        for (int side : {16, 24, 36})
            EXPECT_TRUE(ShowsAPicture(OrvaneSDK::LoadOrvaneMultiResIcon(name), QSize(side, side)))
                << name.toStdString() << " at " << side;
}

TEST_F(IconTest, EveryIconOnlyButtonOfTheRolloutsAndDialogsShowsAPicture)
{
    Sweep sweep;
    for (int i = 0; i < LibNumberClasses(); ++i)
        OpenClass(LibClassDesc(i), sweep);

    // The animation manager's own rollouts (with the layers rollout) and dialogs.
    ShowAnimationManagerRollup();
    OpenAnimationManagerSettingsDialog();
    Veltrik::LayersUI::OpenSettings();
    sweep.Look();
    CloseAnimationManagerSettingsDialog();
    CloseAnimationManagerRollup();
    CloseTopLevels();

    // Dialogs the plug-in opens on its own.
    {
        std::vector<std::unique_ptr<QWidget>> dialogs;
        dialogs.emplace_back(new QtAboutDlg);
        dialogs.emplace_back(new Veltrik::BakeSceneQtDialog);
        dialogs.emplace_back(new Veltrik::MissingNodesQtDialog);
        dialogs.emplace_back(new QPoseKitManagerDlg);
        dialogs.emplace_back(new QPoseKitOpenFromSceneDlg);
        dialogs.emplace_back(new QPoseKitRenameDlg(QStringLiteral("Pose")));
        dialogs.emplace_back(new QUIPanelManagerDlg);
        dialogs.emplace_back(new QUIPanelOpenFromSceneDlg);
        dialogs.emplace_back(new QUIPanelPositionSizeDlg);
        dialogs.emplace_back(new QUIPanelRenameDlg(QStringLiteral("Panel")));
        sweep.Look();
    }

    EXPECT_TRUE(sweep.blank.empty()) << [&] {
        std::string all;
        for (const std::string& s : sweep.blank)
            all += "\n  " + s;
        return "buttons without a picture:" + all;
    }();
    // The sweep reached the buttons it is about.
    for (const char* name : {"btnSettings", "btnRigLoad", "btnRigSave", "btnRigImport", "btnCopy", "btnPaste",
                             "btnPasteMirror", "btnLoad", "btnSave", "btnSelectAllRig", "btnAddKey", "btnDelKey",
                             "btnDelAllKeys", "btnReset", "btnPoseKit", "btnUIPanel", "btnEnableLayers",
                             "btnAddAdjustmentLayer", "btnAddOverrideLayer", "btnRemoveLayer", "btnCollapseLayers",
                             "btnDisableLayers", "btnAddExtra", "btnRemoveExtra", "btnParentExtra",
                             "mirror_pos_axis_x", "mirror_pos_axis_y", "mirror_pos_axis_z", "mirror_rot_axis_x",
                             "mirror_rot_axis_y", "mirror_rot_axis_z"})
        EXPECT_TRUE(sweep.seen.count(name)) << name << " was not reached";
}

TEST_F(IconTest, AnimationManagerRolloutIsRenderedWithItsPictures)
{
    ShowAnimationManagerRollup();
    QWidget* rollout = GetAnimationManagerRollup();
    ASSERT_TRUE(rollout);
    rollout->setFixedWidth(220);
    rollout->adjustSize();
    const QImage shot = rollout->grab().toImage();
    ASSERT_FALSE(shot.isNull());

    // Each icon button of the rendering differs from a bare button face of its size and state.
    int buttons = 0;
    for (QPushButton* b : rollout->findChildren<QPushButton*>()) {
        if (!IconOnly(b))
            continue;
        ++buttons;
        QPushButton bare;
        bare.setFixedSize(b->size());
        bare.setCheckable(b->isCheckable());
        bare.setChecked(b->isChecked());
        const QImage face = bare.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn =
            shot.copy(QRect(b->mapTo(rollout, QPoint(0, 0)), b->size())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(face.size(), drawn.size());
        int differ = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x) {
                const QRgb f = face.pixel(x, y), d = drawn.pixel(x, y);
                differ += std::abs(qRed(f) - qRed(d)) + std::abs(qGreen(f) - qGreen(d)) +
                              std::abs(qBlue(f) - qBlue(d)) > 48;
            }
        EXPECT_GE(differ * 10, face.width() * face.height()) << b->objectName().toStdString();
    }
    EXPECT_EQ(buttons, 16);

    const QString folder = QStringLiteral(VELTRIK_BINARY_DIR "/pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/animation-manager-rollout.png")));
}

}  // namespace
