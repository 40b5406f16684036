// Every parameter of every class keeps to its declared range and stays finite, whichever way the value comes: the
// table over every class of the directory (the library's and the host's) writes values far outside each range
// (1e30, -1e30, 2^31-1) and values that are not finite (infinity, -infinity, NaN) into every entry of its blocks,
// straight and through a controller (as a wire or an expression drives a parameter), and reads them back held. The
// objects are then evaluated, saved, loaded back and evaluated again: a scene that saves must load.
#include "euler_fixture.h"

#include "subcontroller_slots.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

using ParamRanges = eulertest::Fixture;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kMaxInt = std::numeric_limits<int>::max();

bool IsFloat(const ParamDef& d) { return IsFloatParamType(d.type); }
bool IsInt(const ParamDef& d) { return IsIntParamType(d.type); }

// The declared range in stored units (radians, fractions, 0-based indices), as the block holds values.
void StoredRange(const ParamDef& d, double& lo, double& hi)
{
    if (IsFloat(d)) {
        lo = d.FromDisplay(d.range_low.f);
        hi = d.FromDisplay(d.range_high.f);
    } else {
        const int shift = d.BaseType() == TYPE_INDEX ? 1 : 0;
        lo = static_cast<double>(d.range_low.i) - shift;
        hi = static_cast<double>(d.range_high.i) - shift;
    }
    if (lo > hi)
        std::swap(lo, hi);
}

double Read(IParamBlock2* pb, const ParamDef& d, int tab)
{
    Interval iv = FOREVER;
    if (IsFloat(d)) {
        float f = 0.0f;
        EXPECT_TRUE(pb->GetValue(d.ID, 0, f, iv, tab));
        return f;
    }
    int i = 0;
    EXPECT_TRUE(pb->GetValue(d.ID, 0, i, iv, tab));
    return i;
}

// The parameter blocks an object holds on its references.
std::vector<IParamBlock2*> BlocksOf(ReferenceTarget* t)
{
    std::vector<IParamBlock2*> out;
    for (int k = 0; k < t->NumRefs(); ++k)
        if (auto* pb = dynamic_cast<IParamBlock2*>(t->GetReference(k)))
            if (pb->GetDesc() && std::find(out.begin(), out.end(), pb) == out.end())
                out.push_back(pb);
    return out;
}

// Calls visit(block, definition, entry) for every entry of every parameter the filter takes, on every block of t.
template <class Filter, class Visit>
int EachEntry(ReferenceTarget* t, Filter take, Visit visit)
{
    int n = 0;
    for (IParamBlock2* pb : BlocksOf(t)) {
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamDef d = pb->GetParamDef(pb->IndextoID(i));  // a copy: a set may change the descriptor
            if (!take(d))
                continue;
            if (d.IsTab() && pb->Count(d.ID) == 0)
                pb->SetCount(d.ID, 1);  // an empty tab (the weights of a constraint without targets) gets one entry
            for (int j = 0; j < pb->Count(d.ID); ++j) {
                SCOPED_TRACE(subslots::Text(d.int_name.empty() ? L"(unnamed)" : d.int_name) + " entry " +
                             std::to_string(j));
                visit(pb, d, j);
                ++n;
            }
        }
    }
    return n;
}

// Makes one grown object of every class of the directory, calls visit(block, definition, entry) for every entry the
// filter takes, evaluates each object that had such an entry and hands it to then(object). Answers the names of the
// classes that had one.
template <class Filter, class Visit, class Then>
std::set<std::string> EachClassEntry(Filter take, Visit visit, Then then)
{
    ClassDirectory& dir = ClassDirectory::GetInstance();
    std::set<std::string> covered;
    for (int c = 0; c < dir.Count(); ++c) {
        ClassDesc* cd = dir.GetClass(c);
        SCOPED_TRACE(subslots::ClassName(cd));
        ReferenceTarget* t = subslots::MakeGrown(cd);
        if (!t)
            continue;
        testsupport::Keep keep(t);
        if (EachEntry(t, take, visit) == 0)
            continue;
        covered.insert(subslots::ClassName(cd));
        subslots::Evaluate(t);
        then(t);
    }
    return covered;
}

// Saves the object, loads it back and evaluates what loaded; a save that fails must say why.
void SaveLoadEvaluate(ReferenceTarget* t)
{
    scenebytes::Bytes bytes;
    std::wstring error;
    if (!OrvaneSDK::SaveSceneToBytes({t}, bytes, error)) {
        EXPECT_FALSE(error.empty()) << "a save failed without a reason";
        ADD_FAILURE() << "cannot save: " << subslots::Text(error);
        return;
    }
    OrvaneSDK::SceneLoadResult loaded;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error))
        << "a saved file does not load: " << subslots::Text(error);
    for (ReferenceTarget* r : loaded.objects)
        if (r)
            subslots::Evaluate(r);
    OrvaneSDK::DiscardLoadedScene(loaded);
}

TEST_F(ParamRanges, EveryRangedParameterHoldsWhatIsWrittenToItsRange)
{
    auto ranged = [](const ParamDef& d) { return d.has_range && (IsFloat(d) || IsInt(d)); };
    const std::set<std::string> covered = EachClassEntry(
        ranged,
        [&](IParamBlock2* pb, const ParamDef& d, int j) {
            double lo = 0.0, hi = 0.0;
            StoredRange(d, lo, hi);
            const double slack = 1e-6 * std::max(std::fabs(lo), std::fabs(hi));
            auto expectInRange = [&](const char* how) {
                const double v = Read(pb, d, j);
                EXPECT_TRUE(v >= lo - slack && v <= hi + slack)
                    << how << ": reads " << v << ", range [" << lo << ", " << hi << "]";
            };
            // The high end last but one, the low end last: what is evaluated below is the range's low end.
            pb->SetValue(d.ID, 0, 1e30f, j);
            expectInRange("1e30");
            pb->SetValue(d.ID, 0, kMaxInt, j);
            expectInRange("2^31-1");
            pb->SetValue(d.ID, 0, -1e30f, j);
            expectInRange("-1e30");
            if (d.IsAnimatable() && ParamControlSuperClass(d.type) == CTRL_FLOAT_CLASS_ID) {
                // A controller driving the parameter (a wire, an expression) is held when the block reads it.
                Control* driver = NewDefaultFloatController();
                ASSERT_NE(driver, nullptr);
                if (pb->SetControllerByID(d.ID, j, driver, FALSE)) {
                    for (float v : {1e30f, -1e30f}) {
                        driver->SetValue(0, &v, 1, CTRL_ABSOLUTE);
                        expectInRange(v > 0 ? "controller at 1e30" : "controller at -1e30");
                    }
                } else {
                    driver->MaybeAutoDelete();
                }
            }
        },
        [](ReferenceTarget*) {});
    for (const char* name : {"CurveIK Chain", "IKFK Chain", "Twist Poses Float", "Stretch Constraint", "Rig"})
        EXPECT_TRUE(covered.count(name)) << name << " has no ranged parameter checked";
}

TEST_F(ParamRanges, NoFloatParameterKeepsAValueThatIsNotFiniteAndTheObjectSavesAndLoads)
{
    const std::set<std::string> covered = EachClassEntry(
        IsFloat,
        [&](IParamBlock2* pb, const ParamDef& d, int j) {
            for (float v : {kInf, -kInf, kNaN}) {
                pb->SetValue(d.ID, 0, v, j);
                EXPECT_TRUE(std::isfinite(Read(pb, d, j))) << "written " << v;
            }
            if (d.IsAnimatable()) {
                Control* driver = NewDefaultFloatController();
                ASSERT_NE(driver, nullptr);
                if (pb->SetControllerByID(d.ID, j, driver, FALSE)) {
                    for (float v : {kInf, -kInf, kNaN}) {
                        driver->SetValue(0, &v, 1, CTRL_ABSOLUTE);
                        EXPECT_TRUE(std::isfinite(Read(pb, d, j))) << "controller at " << v;
                    }
                    float far = 1e30f;
                    driver->SetValue(0, &far, 1, CTRL_ABSOLUTE);
                } else {
                    driver->MaybeAutoDelete();
                }
            }
            pb->SetValue(d.ID, 0, kInf, j);  // saved at its largest
        },
        SaveLoadEvaluate);
    for (const char* name : {"CurveIK Chain", "IKFK Chain", "Transform Constraint", "Scale Constraint"})
        EXPECT_TRUE(covered.count(name)) << name << " has no float parameter checked";
}

}  // namespace
