// The command panel and the automatic rollups of class descriptors.
#include "widgets_fixture.h"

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

}  // namespace
}  // namespace qtw
