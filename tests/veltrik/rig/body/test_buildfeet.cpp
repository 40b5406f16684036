// The reverse foot of every foot kind driven through its foot attribute, on both sides and in world space: roll
// rocks back on the heel below 0, lifts the heel about the ball up to the break and then the ball about the toe
// tip; the break moves that handover; banking rolls onto the outer (positive) or inner edge; the pivots turn the
// foot about its heel and tip; toe bend lifts the toes. The left foot is the mirror image of the right one.
#include "rigsystem_fixture.h"

#include "rig/body/rigattribs.h"

#include <functional>

using namespace rigsys;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

// One foot's pivot helpers with their world transforms at rest (all attribute values 0).
struct Foot {
    enum { Inner, Outer, Heel, Tip, Ball, Toes, Count };
    INode* nodes[Count] = {};
    Matrix3 rest[Count];
    FootAttrib* attrib = nullptr;
    float outward = 1.0f;  // the sign of x away from the body

    Point3 Pos(int i) const { return nodes[i]->GetNodeTM(0).GetTrans(); }
    Point3 RestPos(int i) const { return rest[i].GetTrans(); }
    // Where a point that sat at p at rest is now, carried by helper i.
    Point3 Carried(int i, const Point3& p) const { return p * Inverse(rest[i]) * nodes[i]->GetNodeTM(0); }
    // The axis of helper i that pointed from the heel toward the tip at rest (row 1 of the pivot frame, which runs
    // backward in the reversed frame of front feet).
    Point3 Forward(int i) const
    {
        const float sign = DotProd(rest[i].GetRow(1), RestPos(Tip) - RestPos(Heel)) > 0.0f ? 1.0f : -1.0f;
        return nodes[i]->GetNodeTM(0).GetRow(1).Normalize() * sign;
    }
    Point3 RestForward(int i) const
    {
        const float sign = DotProd(rest[i].GetRow(1), RestPos(Tip) - RestPos(Heel)) > 0.0f ? 1.0f : -1.0f;
        return rest[i].GetRow(1).Normalize() * sign;
    }
};

class BuildFeet : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }

    // Builds a rig of the type and reads both feet of the family (side 0 right, 1 left).
    bool BuildFeetOf(int type, const std::wstring& family, const std::wstring& ikFamily, Foot (&feet)[2])
    {
        RigSystem* rig = MakeRig();
        rig->SetType(type);
        if (!rig->CreateRig())
            return false;
        const wchar_t* parts[Foot::Count] = {L"_inner", L"_outer", L"_heel", L"_tip", L"_ball", L""};
        for (int s = 0; s < 2; ++s) {
            const std::wstring side = s == 0 ? L"r_" : L"l_";
            Foot& f = feet[s];
            f.outward = s == 0 ? -1.0f : 1.0f;
            for (int i = 0; i < Foot::Count; ++i) {
                const std::wstring name = i == Foot::Toes ? L"Rig_helper_" + side + (family == L"hand" ? L"fingers"
                                                                                     : family == L"front_foot"
                                                                                         ? L"front_toes"
                                                                                         : L"toes")
                                                          : L"Rig_helper_" + side + family + parts[i];
                f.nodes[i] = Find(name);
                if (!f.nodes[i]) {
                    ADD_FAILURE() << "no " << N(name);
                    return false;
                }
                f.rest[i] = f.nodes[i]->GetNodeTM(0);
            }
            f.attrib = FindAttrib<FootAttrib>(Find(L"Rig_" + side + ikFamily));
            if (!f.attrib) {
                ADD_FAILURE() << "no foot attribute on " << N(ikFamily);
                return false;
            }
        }
        return true;
    }
};

struct FootRig {
    int type;
    const wchar_t* family;
    const wchar_t* ik;
    bool legged;
};
const FootRig kFootRigs[] = {
    {RigType_Feet, L"foot", L"ik_foot", false},
    {RigType_FrontPaws, L"front_foot", L"ik_front_foot", false},
    {RigType_BackPaws, L"foot", L"ik_foot", false},
    {RigType_Biped, L"foot", L"ik_foot", true},
    {RigType_Quadruped, L"hand", L"ik_hand", true},
};

// What one setting does to a foot; the checks hold on both sides.
struct Case {
    const char* what;
    ParamID param;
    float degrees;
    float breakDegrees;  // foot_break while the case runs
    std::function<void(const Foot&, bool legged)> check;  // legged: the FK foot follows the pivots
};

std::vector<Case> Cases()
{
    using F = Foot;
    // Heights over the ground (the default guides stand on z = 0).
    return {
        {"roll -90: on the heel, the tip straight above it", fa_foot_roll, -90, 45,
         [](const F& f, bool legged) {
             const float len = Length(f.RestPos(F::Tip) - f.RestPos(F::Heel));
             EXPECT_TRUE(Near(f.Pos(F::Heel), f.RestPos(F::Heel), 1e-3f));
             EXPECT_NEAR(f.Pos(F::Tip).z, len, 1e-2f * len);
             EXPECT_GT(f.Pos(F::Ball).z, f.RestPos(F::Ball).z + 0.15f * len);
             if (legged) {
                 EXPECT_GT(f.Forward(F::Toes).z, 0.9f);  // the toes point up with the foot
             }
         }},
        {"roll -30: the toes lift, the heel stays down", fa_foot_roll, -30, 45,
         [](const F& f, bool) {
             const float len = Length(f.RestPos(F::Tip) - f.RestPos(F::Heel));
             EXPECT_TRUE(Near(f.Pos(F::Heel), f.RestPos(F::Heel), 1e-3f));
             EXPECT_NEAR(f.Pos(F::Tip).z, len * 0.5f, 1e-2f * len);
         }},
        {"roll 30: the heel lifts about the ball, the toes stay flat", fa_foot_roll, 30, 45,
         [](const F& f, bool legged) {
             const Point3 heel = f.Carried(F::Ball, f.RestPos(F::Heel));
             const float d = Length(f.RestPos(F::Ball) - f.RestPos(F::Heel));
             EXPECT_TRUE(Near(f.Pos(F::Tip), f.RestPos(F::Tip), 1e-3f));
             EXPECT_TRUE(Near(f.Pos(F::Ball), f.RestPos(F::Ball), 1e-3f));
             EXPECT_GT(heel.z, 0.4f * d);
             if (legged) {
                 EXPECT_TRUE(Near(f.Forward(F::Toes), f.RestForward(F::Toes), 1e-3f));
             }
         }},
        {"roll 80: past the break the ball lifts about the tip", fa_foot_roll, 80, 45,
         [](const F& f, bool legged) {
             const float d = Length(f.RestPos(F::Tip) - f.RestPos(F::Ball));
             EXPECT_TRUE(Near(f.Pos(F::Tip), f.RestPos(F::Tip), 1e-3f));
             EXPECT_GT(f.Pos(F::Ball).z, f.RestPos(F::Ball).z + 0.3f * d);
             EXPECT_GT(f.Carried(F::Ball, f.RestPos(F::Heel)).z, f.Pos(F::Ball).z);
             if (legged) {
                 EXPECT_LT(f.Forward(F::Toes).z, -0.3f);  // the toes run down from the ball to the tip
             }
         }},
        {"roll 90: the ball's own turn is back to 0", fa_foot_roll, 90, 45,
         [](const F& f, bool) {
             const Matrix3 ball = f.nodes[F::Ball]->GetNodeTM(0), tip = f.nodes[F::Tip]->GetNodeTM(0);
             for (int r = 0; r < 3; ++r)
                 EXPECT_TRUE(Near(ball.GetRow(r), tip.GetRow(r), 1e-3f)) << r;
             EXPECT_NEAR(f.Forward(F::Tip).z, -1.0f, 1e-3f);
         }},
        {"roll 30 with a break of 20: the ball already lifts", fa_foot_roll, 30, 20,
         [](const F& f, bool) {
             const float d = Length(f.RestPos(F::Tip) - f.RestPos(F::Ball));
             EXPECT_TRUE(Near(f.Pos(F::Tip), f.RestPos(F::Tip), 1e-3f));
             EXPECT_GT(f.Pos(F::Ball).z, f.RestPos(F::Ball).z + 0.1f * d);
         }},
        {"banking 30: onto the outer edge", fa_banking, 30, 45,
         [](const F& f, bool) {
             EXPECT_TRUE(Near(f.Pos(F::Outer), f.RestPos(F::Outer), 1e-3f));
             EXPECT_GT(f.Carried(F::Outer, f.RestPos(F::Inner)).z, 0.1f);
             EXPECT_GT(f.Pos(F::Heel).z, 0.1f);
         }},
        {"banking -30: onto the inner edge", fa_banking, -30, 45,
         [](const F& f, bool) {
             EXPECT_TRUE(Near(f.Pos(F::Inner), f.RestPos(F::Inner), 1e-3f));
             EXPECT_GT(f.Pos(F::Outer).z, 0.1f);
         }},
        {"heel pivot 30: the tip swings outward about the heel", fa_heel_pivot, 30, 45,
         [](const F& f, bool) {
             EXPECT_TRUE(Near(f.Pos(F::Heel), f.RestPos(F::Heel), 1e-3f));
             EXPECT_GT(f.outward * (f.Pos(F::Tip).x - f.RestPos(F::Tip).x), 0.1f);
             EXPECT_NEAR(f.Pos(F::Tip).z, 0.0f, 1e-3f);
         }},
        {"toe pivot 30: the heel swings inward about the tip", fa_toe_pivot, 30, 45,
         [](const F& f, bool) {
             EXPECT_TRUE(Near(f.Pos(F::Tip), f.RestPos(F::Tip), 1e-3f));
             EXPECT_LT(f.outward * (f.Pos(F::Ball).x - f.RestPos(F::Ball).x), -0.1f);
         }},
        {"toe bend 30: the toes lift", fa_toe_bend, 30, 45,
         [](const F& f, bool) {
             EXPECT_NEAR(f.Forward(F::Toes).z, std::sin(30.0f * kDeg), 1e-3f);
             EXPECT_TRUE(Near(f.Pos(F::Ball), f.RestPos(F::Ball), 1e-3f));
         }},
    };
}

TEST_F(BuildFeet, FootAttributeMovesBothFeetAsMirrorImages)
{
    const std::vector<Case> cases = Cases();
    for (const FootRig& r : kFootRigs) {
        SCOPED_TRACE(N(r.family));
        SCOPED_TRACE(r.type);
        core()->ResetScene();
        Foot feet[2];
        ASSERT_TRUE(BuildFeetOf(r.type, r.family, r.ik, feet));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (Foot& f : feet) {
                f.attrib->pblock->SetValue(fa_foot_break, 0, c.breakDegrees * kDeg);
                f.attrib->pblock->SetValue(c.param, 0, c.degrees * kDeg);
            }
            for (int s = 0; s < 2; ++s) {
                SCOPED_TRACE(s == 0 ? "right" : "left");
                c.check(feet[s], r.legged);
            }
            for (int i = 0; i < Foot::Count; ++i) {
                const Point3 rp = feet[0].Pos(i), lp = feet[1].Pos(i);
                EXPECT_TRUE(Near(lp, Point3(-rp.x, rp.y, rp.z), 1e-3f)) << "helper " << i;
            }
            for (Foot& f : feet) {
                f.attrib->pblock->SetValue(c.param, 0, 0.0f);
                f.attrib->pblock->SetValue(fa_foot_break, 0, 45.0f * kDeg);
            }
            for (const Foot& f : feet)
                for (int i = 0; i < Foot::Count; ++i)
                    EXPECT_TRUE(Near(f.Pos(i), f.RestPos(i), 1e-3f)) << "back at rest, helper " << i;
        }
    }
}

}  // namespace
