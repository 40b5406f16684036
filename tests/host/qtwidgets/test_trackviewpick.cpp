// The track-view pick dialog: the filtered tree, picks from the dialog and queued answers.
#include "widgets_fixture.h"

#include <orvane/node.h>

#include <QTreeWidget>

using namespace OrvaneSDK;

namespace qtw {
namespace {

// Offers the float tracks (the superclass a parameter's controller would have).
class FloatTracks : public TrackViewFilter {
public:
    BOOL proc(Animatable* anim, Animatable* client, int subNum) override
    {
        if (auto* pb = dynamic_cast<IParamBlock2*>(client))
            return pb->GetAnimParamControlType(subNum) == CTRL_FLOAT_CLASS_ID;
        return anim && anim->SuperClassID() == CTRL_FLOAT_CLASS_ID;
    }
};

// A scene with a node "Box" and the test object's animated "amount" track under the global tracks.
class TrackPickTest : public WidgetsTest {
protected:
    void SetUp() override
    {
        WidgetsTest::SetUp();
        // Only an animated parameter has a track to pick: key it.
        AnimateOn();
        GetCOREInterface()->SetTime(160);
        pb->SetValue(p_amount, 160, 3.0f);
        AnimateOff();
        GetCOREInterface()->SetTime(0);
        auto* tests = new ITrackViewNode;
        ITrackViewNode* root = GetCOREInterface()->GetTrackViewRootNode();
        ASSERT_TRUE(root->AddNode(tests, L"Tests", Class_ID(0x51D6E702, 0)));
        ASSERT_NE(pb->GetControllerByID(p_amount), nullptr);
        ASSERT_TRUE(tests->AddController(pb->GetControllerByID(p_amount), L"amount", Class_ID(0x51D6E703, 0)));
        node = GetCOREInterface()->CreateObjectNode(nullptr);
        node->SetName(L"Box");
        theHold.ClearUndoBuffer();
    }

    INode* node = nullptr;
};

TEST_F(TrackPickTest, TreeListsOnlyOfferedTracksAndTheirParents)
{
    FloatTracks filter;
    const std::vector<TrackViewEntry> all = CollectTrackViewEntries(nullptr);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().name, WStr(L"World"));
    bool hasBox = false;
    for (const TrackViewEntry& e : all)
        hasBox |= e.name == WStr(L"Box");
    EXPECT_TRUE(hasBox);

    const std::vector<TrackViewEntry> floats = CollectTrackViewEntries(&filter);
    Control* amount = pb->GetControllerByID(p_amount);
    ASSERT_NE(amount, nullptr);
    int offered = 0;
    bool found = false;
    for (const TrackViewEntry& e : floats) {
        if (e.offered) {
            ++offered;
            EXPECT_TRUE(filter.proc(e.anim, e.client, e.subNum));
        }
        found |= e.offered && e.anim == amount;
    }
    EXPECT_TRUE(found);
    EXPECT_GE(offered, 1);
    // Every row that is not offered has an offered row below it.
    for (size_t i = 0; i < floats.size(); ++i) {
        if (floats[i].offered)
            continue;
        bool below = false;
        for (size_t j = i + 1; j < floats.size() && floats[j].depth > floats[i].depth; ++j)
            below |= floats[j].offered;
        EXPECT_TRUE(below) << i;
    }
}

TEST_F(TrackPickTest, DialogAnswersTheSelectedTrack)
{
    FloatTracks filter;
    QTrackViewPickDialog dlg(&filter);
    TrackViewPick pick;
    EXPECT_FALSE(dlg.GetPick(pick));  // nothing selected
    Control* amount = pb->GetControllerByID(p_amount);
    ASSERT_TRUE(dlg.SelectTrack(amount));
    ASSERT_TRUE(dlg.GetPick(pick));
    EXPECT_EQ(pick.anim, amount);
    ASSERT_NE(pick.client, nullptr);
    EXPECT_EQ(pick.client->SubAnim(pick.subNum), amount);
    // A row that is not offered cannot be selected.
    EXPECT_FALSE(dlg.SelectTrack(GetCOREInterface()->GetRootNode()));
}

TEST_F(TrackPickTest, QueuedAnswerOutsideGuiMode)
{
    InstallTrackViewPickDialog();
    FloatTracks filter;
    Control* amount = pb->GetControllerByID(p_amount);
    ITrackViewNode* tests = GetCOREInterface()->GetTrackViewRootNode()->GetNode(0);
    ASSERT_NE(tests, nullptr);

    TrackViewPick queued;
    queued.anim = amount;
    queued.client = tests;
    queued.subNum = 0;
    QueueTrackViewPick(queued);
    TrackViewPick res;
    ASSERT_TRUE(GetCOREInterface()->TrackViewPickDlg(nullptr, &res, &filter));
    EXPECT_EQ(res.anim, amount);
    EXPECT_EQ(res.client, tests);
    EXPECT_EQ(res.subNum, 0);

    // No answer queued and no GUI: cancel, without a dialog.
    EXPECT_FALSE(GetCOREInterface()->TrackViewPickDlg(nullptr, &res, &filter));
    // A queued track the filter refuses is a cancel too.
    TrackViewPick wrong;
    wrong.anim = node;
    wrong.client = nullptr;
    wrong.subNum = -1;
    QueueTrackViewPick(wrong);
    EXPECT_FALSE(GetCOREInterface()->TrackViewPickDlg(nullptr, &res, &filter));
    SetTrackViewPickChooser(nullptr);
}

}  // namespace
}  // namespace qtw
