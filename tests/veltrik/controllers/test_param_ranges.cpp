// Every number parameter of every class, whichever way the value comes: the table over every class of the
// directory (the library's and the host's) writes values past each range's ends and far values (+-1e30, the
// largest floats, the int extremes) into every entry of its blocks, straight and through a controller (as a wire
// or an expression drives a parameter). The block stores them as given and they read back, except where the owner
// holds the parameter because a value past its range would fault (HeldParams below): those read back held. The objects
// are then evaluated (their values stay finite), saved, loaded back (the values read back as before) and evaluated
// again. Values that are not finite never stay.
#include "euler_fixture.h"

#include "subcontroller_slots.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using ParamRanges = eulertest::Fixture;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kMaxInt = std::numeric_limits<int>::max();

bool IsFloat(const ParamDef& d) { return IsFloatParamType(d.type); }
bool IsInt(const ParamDef& d) { return IsIntParamType(d.type); }

// The declared range in stored units (radians, fractions, 0-based indices); false where none is declared.
bool StoredRange(const ParamDef& d, double& lo, double& hi)
{
    if (!d.has_range)
        return false;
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
    return true;
}

// The parameters whose owner holds them, to [lo, hi] in stored units (NaN: the declared range). Everything else
// reads back as written.
struct Held {
    const char* className;
    const char* param;
    double lo = std::numeric_limits<double>::quiet_NaN(), hi = std::numeric_limits<double>::quiet_NaN();
};
const std::vector<Held>& HeldParams()
{
    static const std::vector<Held> held = {
        {"CurveIK Chain", "steps"},
        {"IKFK Chain", "iterations"},
        {"IKFK Chain", "ikfk_blend"},
        {"IKFK Chain", "manual_stretch"},
        {"IKFK Chain", "auto_stretch"},
        {"IKFK Chain", "soft_ik"},
        {"Float Connection", "offset"},
        {"Float Connection", "weight"},
        {"Float Connection", "input_min"},
        {"Float Connection", "input_max"},
        {"Float Connection", "output_min"},
        {"Float Connection", "output_max"},
        {"Float Connection", "time_offset"},
        {"Position Connection", "weight_x"},
        {"Position Connection", "weight_y"},
        {"Position Connection", "weight_z"},
        {"Position Connection", "time_offset"},
        {"Rotation Connection", "weight_x"},
        {"Rotation Connection", "weight_y"},
        {"Rotation Connection", "weight_z"},
        {"Rotation Connection", "time_offset"},
        {"Scale Connection", "weight_x"},
        {"Scale Connection", "weight_y"},
        {"Scale Connection", "weight_z"},
        {"Scale Connection", "time_offset"},
        // The panel's views make whole pixels of it (uipanel.md).
        {"UISlider", "joystick_radius", -1e6, 1e6},
        {"UI2DSlider", "joystick_radius", -1e6, 1e6},
        // Contact passes per frame of a bake; 0 or less reads as given (no pass).
        {"Dynamics", "iterations", static_cast<double>(std::numeric_limits<int>::min()), 9999},
    };
    return held;
}

// The hold of a parameter of a class, or null.
const Held* HeldFor(const std::string& className, const ParamDef& d)
{
    for (const Held& h : HeldParams())
        if (className == h.className && subslots::Text(d.int_name) == h.param)
            return &h;
    return nullptr;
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

// The name of the class EachClassEntry is at.
std::string& CurrentClass()
{
    static std::string name;
    return name;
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
        CurrentClass() = subslots::ClassName(cd);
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

bool IsNumber(const ParamDef& d) { return IsFloat(d) || (IsInt(d) && d.BaseType() != TYPE_BOOL); }

// What a read of an entry written v answers: v as the parameter keeps it (a float or an int), held where the owner
// holds the parameter.
double Expected(const Held* h, const ParamDef& d, double v)
{
    v = IsFloat(d) ? static_cast<double>(static_cast<float>(v)) : v;
    if (!h)
        return v;
    double lo = h->lo, hi = h->hi;
    if (std::isnan(lo))
        StoredRange(d, lo, hi);
    return std::clamp(v, lo, hi);
}

// The values written to a parameter: past both ends of its declared range, then the far values; the last one is
// the high end's (high) or the low end's (!high), which the object is evaluated and saved with.
std::vector<double> FarValues(const ParamDef& d, bool high)
{
    const double top = IsFloat(d) ? static_cast<double>(std::numeric_limits<float>::max()) : kMaxInt;
    const double bottom = IsFloat(d) ? -top : static_cast<double>(std::numeric_limits<int>::min());
    std::vector<double> out;
    double lo = 0.0, hi = 0.0;
    if (StoredRange(d, lo, hi)) {
        for (double past : {hi + 1.0 + std::fabs(hi), lo - 1.0 - std::fabs(lo)})
            if (std::isfinite(past))
                out.push_back(std::clamp(past, bottom, top));
    }
    if (IsFloat(d)) {
        for (double v : {1e30, -1e30, top, bottom})
            out.push_back(v);
    } else {
        for (double v : {top, bottom})
            out.push_back(v);
    }
    out.push_back(high ? (IsFloat(d) ? 1e30 : top) : (IsFloat(d) ? -1e30 : bottom));
    return out;
}

void Write(IParamBlock2* pb, const ParamDef& d, int tab, double v)
{
    if (IsFloat(d))
        EXPECT_TRUE(pb->SetValue(d.ID, 0, static_cast<float>(v), tab)) << "written " << v;
    else
        EXPECT_TRUE(pb->SetValue(d.ID, 0, static_cast<int>(v), tab)) << "written " << v;
}

// Every number entry of every block of t, read in order.
std::vector<double> ReadAll(ReferenceTarget* t)
{
    std::vector<double> out;
    for (IParamBlock2* pb : BlocksOf(t))
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamDef& d = pb->GetParamDef(pb->IndextoID(i));
            if (IsNumber(d))
                for (int j = 0; j < pb->Count(d.ID); ++j)
                    out.push_back(Read(pb, d, j));
        }
    return out;
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// What a controller gives at a few times, all finite; an object that is no controller passes.
void ExpectFiniteValues(ReferenceTarget* t)
{
    auto* c = dynamic_cast<Control*>(t);
    if (!c)
        return;
    for (TimeValue time : {TimeValue(0), TimeValue(4800), TimeValue(-4800)}) {
        Interval valid = FOREVER;
        switch (c->SuperClassID()) {
        case CTRL_FLOAT_CLASS_ID: {
            float v = 0.0f;
            c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
            EXPECT_TRUE(std::isfinite(v)) << "at " << time << ": " << v;
            break;
        }
        case CTRL_POINT3_CLASS_ID:
        case CTRL_POSITION_CLASS_ID: {
            Point3 v;
            c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
            EXPECT_TRUE(Finite(v)) << "at " << time;
            break;
        }
        case CTRL_ROTATION_CLASS_ID: {
            Quat v;
            c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w))
                << "at " << time;
            break;
        }
        case CTRL_SCALE_CLASS_ID: {
            ScaleValue v;
            c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
            EXPECT_TRUE(Finite(v.s)) << "at " << time;
            break;
        }
        default:
            break;
        }
        const SClass_ID sc = c->SuperClassID();
        if (sc == CTRL_POSITION_CLASS_ID || sc == CTRL_ROTATION_CLASS_ID || sc == CTRL_SCALE_CLASS_ID ||
            sc == CTRL_MATRIX3_CLASS_ID) {
            Matrix3 m(1);
            c->GetValue(time, &m, valid, CTRL_RELATIVE);
            for (int r = 0; r < 4; ++r)
                EXPECT_TRUE(Finite(m.GetRow(r))) << "matrix row " << r << " at " << time;
        }
    }
}

TEST_F(ParamRanges, NumbersPastTheirRangeAreStoredAsGivenUnlessTheOwnerHoldsThem)
{
    std::set<std::string> heldSeen;
    for (bool high : {true, false}) {
        SCOPED_TRACE(high ? "left at the high values" : "left at the low values");
        const std::set<std::string> covered = EachClassEntry(
            [&](const ParamDef& d) { return IsNumber(d); },
            [&](IParamBlock2* pb, const ParamDef& d, int j) {
                const std::string& className = CurrentClass();
                const Held* h = HeldFor(className, d);
                if (h)
                    heldSeen.insert(className + "." + h->param);
                for (double v : FarValues(d, !high)) {
                    Write(pb, d, j, v);
                    EXPECT_EQ(Read(pb, d, j), Expected(h, d, v)) << "written " << v;
                }
                if (d.IsAnimatable() && ParamControlSuperClass(d.type) == CTRL_FLOAT_CLASS_ID) {
                    // A controller driving the parameter (a wire, an expression) reads the same way.
                    Control* driver = NewDefaultFloatController();
                    ASSERT_NE(driver, nullptr);
                    if (pb->SetControllerByID(d.ID, j, driver, FALSE)) {
                        for (float v : {1e30f, -1e30f}) {
                            driver->SetValue(0, &v, 1, CTRL_ABSOLUTE);
                            const double as = IsFloat(d) ? v : (v > 0 ? kMaxInt : std::numeric_limits<int>::min());
                            EXPECT_EQ(Read(pb, d, j), Expected(h, d, as)) << "controller at " << v;
                        }
                    } else {
                        driver->MaybeAutoDelete();
                    }
                }
                Write(pb, d, j, FarValues(d, high).back());
            },
            [&](ReferenceTarget* t) {
                ExpectFiniteValues(t);
                const std::vector<double> before = ReadAll(t);
                scenebytes::Bytes bytes;
                std::wstring error;
                ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({t}, bytes, error)) << subslots::Text(error);
                OrvaneSDK::SceneLoadResult loaded;
                ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error))
                    << "a saved file does not load: " << subslots::Text(error);
                ASSERT_FALSE(loaded.roots.empty());
                EXPECT_EQ(ReadAll(loaded.roots[0]), before) << "the values do not read back after a load";
                ExpectFiniteValues(loaded.roots[0]);
                for (ReferenceTarget* r : loaded.objects)
                    if (r)
                        subslots::Evaluate(r);
                OrvaneSDK::DiscardLoadedScene(loaded);
            });
        for (const char* name : {"CurveIK Chain", "IKFK Chain", "Float Connection", "Twist Poses Float",
                                 "Stretch Constraint", "Rig", "Transform Constraint"})
            EXPECT_TRUE(covered.count(name)) << name << " has no number parameter checked";
    }
    for (const Held& h : HeldParams())
        EXPECT_TRUE(heldSeen.count(std::string(h.className) + "." + h.param)) << h.className << " " << h.param;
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
