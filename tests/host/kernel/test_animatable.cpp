// Animatable basics: flags, properties, the sub-animatable walk and the dimensions.
#include "kernel_fixture.h"

#include <orvane/point.h>

using namespace kt;

// Checks flags, property ownership, the sub-animatable walk and unit conversion. The property test
// counts destructor calls to tell which properties an animatable deletes. The walk test records
// each visit in a four-node tree and then repeats it with a stop and an abort. The dimension test
// needs no fixture, as it uses only the host's standard dimension objects.
class Animatables : public KernelTest {};

TEST_F(Animatables, FlagsAndProperties)
{
    struct Prop : AnimProperty {
        Prop(DWORD id, bool keep, int& deaths) : id(id), keep(keep), deaths(deaths) {}
        ~Prop() override { ++deaths; }
        DWORD ID() override { return id; }
        BOOL DontDelete() override { return keep ? TRUE : FALSE; }
        DWORD id;
        bool keep;
        int& deaths;
    };
    int deaths = 0;
    // Lives on the stack outside the block, so it outlasts t; deleting it through the list would
    // be an error, hence DontDelete.
    Prop kept(7, true, deaths);
    {
        Thing t(0);
        t.SetAFlag(A_HELD | A_PLUGIN1);
        EXPECT_TRUE(t.TestAFlag(A_HELD));
        t.ClearAFlag(A_HELD);
        EXPECT_FALSE(t.TestAFlag(A_HELD));
        EXPECT_TRUE(t.TestAFlag(A_PLUGIN1));

        t.aprops.Append(new Prop(3, false, deaths));
        t.aprops.Append(&kept);
        t.aprops.Append(new Prop(3, false, deaths));
        // The ids are now 3, 7, 3: 7 sits at index 1, and the search for 3 with argument 1 passes
        // over index 0 and finds index 2.
        EXPECT_EQ(t.aprops.FindProperty(7), 1);
        EXPECT_EQ(t.aprops.FindProperty(3, 1), 2);
        EXPECT_EQ(t.aprops.FindProperty(9), -1);
        t.aprops.DeleteProperty(0);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(t.aprops.Count(), 2);
    }
    // One death came from DeleteProperty and one from t's destructor; kept is still alive here.
    EXPECT_EQ(deaths, 2) << "the animatable deletes its properties except those it must not";
}

TEST_F(Animatables, TreeWalkStopsAndAborts)
{
    Thing* root = Root();
    auto* a = new Thing();
    auto* b = new Thing();
    auto* c = new Thing();
    root->ReplaceReference(0, a);
    root->ReplaceReference(1, c);
    // Root holds a and c, and a holds b, so the walk visits root, a, b, c. Empty slots give no
    // visit.
    a->ReplaceReference(0, b);

    struct Walk : AnimEnum {
        explicit Walk(Animatable* stopAt = nullptr, Animatable* abortAt = nullptr)
            : AnimEnum(SCOPE_ALL), stopAt(stopAt), abortAt(abortAt) {}
        int proc(Animatable* anim, Animatable* client, int sub) override
        {
            seen.push_back({anim, client, sub});
            if (anim == abortAt)
                return ANIM_ENUM_ABORT;
            return anim == stopAt ? ANIM_ENUM_STOP : ANIM_ENUM_PROCEED;
        }
        struct Visit {
            Animatable* anim;
            Animatable* client;
            int sub;
        };
        std::vector<Visit> seen;
        Animatable* stopAt;
        Animatable* abortAt;
    };
    Walk all;
    EXPECT_EQ(root->EnumAnimTree(&all, nullptr, 0), ANIM_ENUM_PROCEED);
    ASSERT_EQ(all.seen.size(), 4u);
    EXPECT_EQ(all.seen[2].anim, b);
    EXPECT_EQ(all.seen[2].client, a);
    EXPECT_EQ(all.seen[3].anim, c);
    EXPECT_EQ(all.seen[3].sub, 1);

    Walk stop(a);
    root->EnumAnimTree(&stop, nullptr, 0);
    // Root, a and c: stopping at a skips b but the walk goes on to a's sibling.
    EXPECT_EQ(stop.seen.size(), 3u) << "nothing below a";
    Walk abort(nullptr, b);
    EXPECT_EQ(root->EnumAnimTree(&abort, nullptr, 0), ANIM_ENUM_ABORT);
    // Root, a and b: an abort ends the whole walk and is returned to the caller.
    EXPECT_EQ(abort.seen.size(), 3u) << "c is never reached";
    EXPECT_EQ(root->SubAnimIndex(c), 1);
    Drop(root);
}

TEST(Dimensions, ConvertAndBack)
{
    EXPECT_NEAR(stdAngleDim->Convert(PI), 180.0f, 1e-4f);
    EXPECT_NEAR(stdAngleDim->UnConvert(90.0f), HALFPI, 1e-6f);
    EXPECT_FLOAT_EQ(stdPercentDim->Convert(0.25f), 25.0f);
    EXPECT_FLOAT_EQ(stdColor255Dim->Convert(1.0f), 255.0f);
    // 320 ticks convert to 2, so one displayed unit is 160 ticks.
    EXPECT_FLOAT_EQ(stdTimeDim->Convert(320.0f), 2.0f);
    EXPECT_FLOAT_EQ(defaultDim->Convert(3.5f), 3.5f);
    EXPECT_EQ(stdAngleDim->DimensionType(), DIM_ANGLE);
}
