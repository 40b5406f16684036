// The command panel and the automatic rollups of class descriptors.
#include "widgets_fixture.h"

#include <orvane/custattrib.h>

#include <QLabel>
#include <QPointer>

using namespace OrvaneSDK;

namespace qtw {
namespace {

TEST_F(WidgetsTest, BeginEditParamsOpensTheRollupAndEndEditParamsClosesIt)
{
    TestRollup* r = Open();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->setParamBlockCalls, 1);  // by the descriptor only
    EXPECT_EQ(r->spinnerStepCalls, 1);
    ASSERT_EQ(panel->NumPages(), 1);
    EXPECT_EQ(panel->Page(0), r);
    EXPECT_EQ(panel->PageTitle(0), QStringLiteral("Test Parameters"));
    EXPECT_EQ(panel->PageCategory(0), ROLLUP_CAT_STANDARD);
    EXPECT_EQ(pb->GetMap(0), r->BoundParamMap());
    ASSERT_EQ(OpenAutoRollups(obj).size(), 1u);

    QPointer<QWidget> guard(r);
    Close();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(pb->GetMap(0), nullptr);
    EXPECT_TRUE(OpenAutoRollups(obj).empty());

    // Editing the object again opens a fresh rollup.
    TestRollup* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(panel->NumPages(), 1);
}

TEST_F(WidgetsTest, PanelKeepsCategoryOrderAndDestroysDeletedPages)
{
    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("b"));
    auto* c = new QLabel(QStringLiteral("c"));
    GetCOREInterface()->AddRollupPage(*a, L"A", 0, ROLLUP_CAT_STANDARD);
    GetCOREInterface()->AddRollupPage(*b, L"B", APPENDROLL_CLOSED, ROLLUP_CAT_SYSTEM);
    GetCOREInterface()->AddRollupPage(*c, L"C", 0, ROLLUP_CAT_STANDARD);
    ASSERT_EQ(panel->NumPages(), 3);
    EXPECT_EQ(panel->PageTitle(0), QStringLiteral("B"));
    EXPECT_EQ(panel->PageTitle(1), QStringLiteral("A"));
    EXPECT_EQ(panel->PageTitle(2), QStringLiteral("C"));
    EXPECT_FALSE(panel->IsPageOpen(0));
    EXPECT_TRUE(panel->IsPageOpen(1));
    panel->SetPageOpen(0, true);
    EXPECT_TRUE(panel->IsPageOpen(0));

    QPointer<QWidget> ga(a);
    GetCOREInterface()->DeleteRollupPage(*a);
    EXPECT_TRUE(ga.isNull());
    EXPECT_EQ(panel->NumPages(), 2);

    // A page destroyed by someone else leaves the panel; deleting an unknown page does nothing.
    delete b;
    EXPECT_EQ(panel->NumPages(), 1);
    QLabel stranger;
    panel->DeleteRollupPage(stranger);
    EXPECT_EQ(panel->NumPages(), 1);
    EXPECT_EQ(panel->FindPage(QStringLiteral("C")), c);
}

TEST_F(WidgetsTest, PanelDestroysItsPagesAndGivesBackTheRollupHost)
{
    auto* page = new QLabel(QStringLiteral("x"));
    GetCOREInterface()->AddRollupPage(*page, L"X");
    QPointer<QWidget> guard(page);
    delete panel;
    panel = nullptr;
    EXPECT_TRUE(guard.isNull());
    // Pages now go to the core's default host.
    QLabel other;
    const int before = GetCOREInterface()->NumRollupPages();
    GetCOREInterface()->AddRollupPage(other, L"Y");
    EXPECT_EQ(GetCOREInterface()->NumRollupPages(), before + 1);
    GetCOREInterface()->DeleteRollupPage(other);
}

TEST_F(WidgetsTest, AutoRollupsWithoutThePanelAreStillDestroyedAtTheEnd)
{
    delete panel;
    panel = nullptr;
    TestRollup* r = Open();
    ASSERT_NE(r, nullptr);
    QPointer<QWidget> guard(r);
    Close();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(WidgetsTest, InvalidateUIRefreshesOpenRollups)
{
    TestRollup* r = Open();
    GetCOREInterface()->SetTime(320);
    r->updateUITimes.clear();
    TheBlock().InvalidateUI();
    ASSERT_EQ(r->updateUITimes.size(), 1u);
    EXPECT_EQ(r->updateUITimes[0], 320);
}

// The test object as the command panel edits it: its automatic rollup.
class EditedObject : public TestObject {
public:
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override
    {
        TheDesc().BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override
    {
        TheDesc().EndEditParams(ip, this, flags, next);
    }
};

// A custom attribute whose parameters are one label page titled by its name; it logs what the host calls.
class LabelAttrib : public CustAttrib {
public:
    LabelAttrib(std::wstring name, std::vector<std::wstring>& log) : name(std::move(name)), log(log) {}
    ~LabelAttrib() override { delete page.data(); }
    Class_ID ClassID() override { return Class_ID(0x51D6E701, 0x7); }
    void GetClassName(WStr& s) override { s = L"LabelAttrib"; }
    void BeginEditParams(IObjParam* ip, ULONG, Animatable*) override
    {
        log.push_back(L"begin " + name);
        page = new QLabel(QString::fromStdWString(name));
        ip->AddRollupPage(*page, name.c_str(), 0, ROLLUP_CAT_STANDARD);
    }
    void EndEditParams(IObjParam* ip, ULONG, Animatable*) override
    {
        log.push_back(L"end " + name);
        if (page)
            ip->DeleteRollupPage(*page);
    }
    std::wstring name;
    std::vector<std::wstring>& log;
    QPointer<QLabel> page;
};

// The command panel opens the custom attributes of what it edits below its own rollups and closes them with it, last
// first; an attribute deleted while open is passed over, one added while open is not opened; opening again reopens.
TEST_F(WidgetsTest, EditedObjectBringsItsCustomAttributesRollups)
{
    auto* holder = new EditedObject;
    holder->IncKeepAlive();
    std::vector<std::wstring> log;
    holder->AllocCustAttribContainer();
    ICustAttribContainer* cc = holder->GetCustAttribContainer();
    ASSERT_NE(cc, nullptr);
    for (const wchar_t* n : {L"First", L"Second", L"Third"})
        cc->AppendCustAttrib(new LabelAttrib(n, log));

    BeginEditObjectParams(nullptr, holder, 0);
    ASSERT_EQ(panel->NumPages(), 4);
    const QStringList titles = {QStringLiteral("Test Parameters"), QStringLiteral("First"), QStringLiteral("Second"),
                                QStringLiteral("Third")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel->PageTitle(i), titles[i]) << i;
    ASSERT_EQ(OpenAutoRollups(holder).size(), 1u);
    EXPECT_EQ(EditedObjects(), std::vector<Animatable*>{holder});

    // Opening again closes first: the same four pages, not eight.
    BeginEditObjectParams(nullptr, holder, 0);
    EXPECT_EQ(panel->NumPages(), 4);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"begin First", L"begin Second", L"begin Third", L"end Third",
                                              L"end Second", L"end First", L"begin First", L"begin Second",
                                              L"begin Third"}));
    log.clear();

    QPointer<QObject> second(static_cast<LabelAttrib*>(cc->GetCustAttrib(1))->page.data());
    cc->RemoveCustAttrib(1);
    OrvaneSDK::FlushDeferredDeletions();  // nothing else holds it: it is deleted
    EXPECT_TRUE(second.isNull());
    cc->AppendCustAttrib(new LabelAttrib(L"Late", log));
    EXPECT_EQ(panel->NumPages(), 3);  // the deleted attribute's page left with it

    EndEditObjectParams(nullptr, holder, END_EDIT_REMOVEUI);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"end Third", L"end First"}));
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_TRUE(OpenAutoRollups(holder).empty());
    EXPECT_TRUE(EditedObjects().empty());
    // Closing what is not open does nothing.
    EndEditObjectParams(nullptr, holder, END_EDIT_REMOVEUI);
    EXPECT_EQ(log.size(), 2u);

    // A holder without attributes opens its own rollups only; one deleted while open is dropped without a call.
    auto* plain = new EditedObject;
    BeginEditObjectParams(nullptr, plain, 0);
    EXPECT_EQ(panel->NumPages(), 1);
    plain->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EndEditObjectParams(nullptr, plain, END_EDIT_REMOVEUI);
    EXPECT_TRUE(EditedObjects().empty());

    holder->DecKeepAlive();
    holder->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
}

}  // namespace
}  // namespace qtw
