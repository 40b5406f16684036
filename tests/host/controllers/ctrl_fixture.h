// Shared set-up of the controller tests: a fresh scene, undo and animate mode off around every test, and small
// helpers to create stock controllers and read their values.
#pragma once

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/stdctrl.h>

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

namespace ct {

inline constexpr TimeValue kFrame = 160;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        AnimateOff();
        OrvaneSDK::SetDefaultTangentType(BEZKEY_AUTO);
        ILockedTrackImp::SetLockOverride(false);
    }
    void TearDown() override {
        AnimateOff();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        for (ReferenceTarget* t : kept) t->DecKeepAlive();
        kept.clear();
        OrvaneSDK::FlushDeferredDeletions();
    }

    // A new controller of a stock class, kept alive until the end of the test.
    template <class T = Control>
    T* Make(SClass_ID sclass, const Class_ID& cid) {
        Animatable* a = ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE);
        EXPECT_NE(a, nullptr) << "class not registered";
        auto* c = dynamic_cast<T*>(a);
        if (c) Keep(c);
        return c;
    }
    void Keep(ReferenceTarget* t) {
        t->IncKeepAlive();
        kept.push_back(t);
    }

    Control* BezFloat() { return Make(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID); }

    static float F(Control* c, TimeValue t, Interval* validOut = nullptr) {
        float v = 0.0f;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        if (validOut) *validOut = iv;
        return v;
    }
    static Point3 P(Control* c, TimeValue t) {
        Point3 v;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    static Quat Q(Control* c, TimeValue t) {
        Quat v;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    static ScaleValue S(Control* c, TimeValue t) {
        ScaleValue v;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    static Matrix3 M(Control* c, TimeValue t, const Matrix3& parent = Matrix3()) {
        Matrix3 m = parent;
        Interval iv = FOREVER;
        c->GetValue(t, &m, iv, CTRL_RELATIVE);
        return m;
    }
    template <class V>
    static void Set(Control* c, TimeValue t, V v, GetSetMethod m = CTRL_ABSOLUTE) {
        c->SetValue(t, &v, 1, m);
    }
    // Keys a float track in animate mode.
    static void KeyF(Control* c, TimeValue t, float v) {
        OrvaneSDK::AnimateScope on(true);
        Set(c, t, v);
    }

    std::vector<ReferenceTarget*> kept;
};

inline bool Near(const Point3& a, const Point3& b, float eps = 1e-4f) { return Length(a - b) <= eps; }
// Same rotation (either sign).
inline bool SameRot(const Quat& a, const Quat& b, float eps = 1e-4f) { return std::fabs(DotProd(a, b)) >= 1.0f - eps; }

inline float Uni(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// A random key value of a track's type: floats within +-floatSpan, points within +-10, scales 0.2 to 3 along a
// turned frame, rotations of up to angleSpan radians about an axis with a positive Z.
template <class V>
V RandomKeyValue(std::mt19937& rng, float floatSpan, float angleSpan) {
    if constexpr (std::is_same_v<V, float>) {
        return Uni(rng, -floatSpan, floatSpan);
    } else if constexpr (std::is_same_v<V, Point3>) {
        return Point3(Uni(rng, -10, 10), Uni(rng, -10, 10), Uni(rng, -10, 10));
    } else if constexpr (std::is_same_v<V, ScaleValue>) {
        return ScaleValue(Point3(Uni(rng, 0.2f, 3), Uni(rng, 0.2f, 3), Uni(rng, 0.2f, 3)));
    } else {
        static_assert(std::is_same_v<V, Quat>);
        return Quat(AngAxis(Normalize(Point3(Uni(rng, -1, 1), Uni(rng, -1, 1), Uni(rng, 0.1f, 1))),
                            Uni(rng, -angleSpan, angleSpan)));
    }
}

}  // namespace ct
