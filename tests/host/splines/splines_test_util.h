// A spline object for the tests: a circle of a saved radius, built as four Bezier knots, that counts its builds.
#pragma once

#include "block_owner.h"
#include "keep_alive.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/iosave.h>
#include <orvane/spline.h>

#include <gtest/gtest.h>

#include <cmath>

namespace splinetest {

inline constexpr Class_ID kTestSplineID{0x7E5A0001, 0x5B1};
inline constexpr float kK = 0.5522848f;

// Checks two points within eps, naming what is compared.
inline void ExpectNear(const Point3& got, const Point3& want, float eps = 1e-5f, const char* what = "")
{
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.z, want.z, eps) << what;
}

// A closed circle of radius r about the origin in the XY plane, starting on +X, counter-clockwise.
inline void AddCircle(BezierShape& shape, float r)
{
    Spline3D* s = shape.NewSpline();
    const Point3 pts[4] = {{r, 0, 0}, {0, r, 0}, {-r, 0, 0}, {0, -r, 0}};
    const Point3 tan[4] = {{0, kK * r, 0}, {-kK * r, 0, 0}, {0, -kK * r, 0}, {kK * r, 0, 0}};
    for (int i = 0; i < 4; ++i)
        s->AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, pts[i], pts[i] - tan[i], pts[i] + tan[i]));
    s->SetClosed();
}

class TestSpline : public SimpleSpline {
public:
    explicit TestSpline(BOOL loading = FALSE)
    {
        if (!loading)
            ReadyInterpParameterBlock();
    }

    float radius = 10.0f;
    Interval validity = FOREVER;  // what each build leaves in ivalid
    int builds = 0;
    bool writeOwnChunkFirst = false;  // a broken writer: its own chunk before the base's

    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return kTestSplineID; }
    void GetClassName(WStr& s) override { s = L"TestSpline"; }
    const MCHAR* GetObjectName() override { return L"TestSpline"; }

    void BuildShape(TimeValue, BezierShape& ashape) override
    {
        ++builds;
        ivalid = validity;
        ashape.NewShape();
        AddCircle(ashape, radius);
        ashape.UpdateSels();
        ashape.InvalidateGeomCache();
    }

    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new TestSpline(FALSE);
        SimpleSplineClone(c, remap);
        c->radius = radius;
        BaseClone(this, c, remap);
        return c;
    }

    IOResult Save(ISave* isave) override
    {
        if (writeOwnChunkFirst)
            WriteRadius(isave);
        const IOResult r = SimpleSpline::Save(isave);
        if (r != IO_OK)
            return r;
        if (!writeOwnChunkFirst)
            WriteRadius(isave);
        return IO_OK;
    }

    IOResult Load(ILoad* iload) override
    {
        IOResult r = SimpleSpline::Load(iload);
        if (r != IO_OK)
            return r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            ULONG nb = 0;
            if (iload->CurChunkID() == kRadiusChunk && iload->Read(&radius, sizeof(radius), &nb) != IO_OK)
                return IO_ERROR;
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }

private:
    static constexpr USHORT kRadiusChunk = 0x0100;
    void WriteRadius(ISave* isave)
    {
        ULONG nb = 0;
        isave->BeginChunk(kRadiusChunk);
        isave->Write(&radius, sizeof(radius), &nb);
        isave->EndChunk();
    }
};

inline void RegisterTestSpline()
{
    static blocktest::TestClassDesc<TestSpline> desc(L"TestSpline", SHAPE_CLASS_ID, kTestSplineID, L"");
    ClassDirectory::GetInstance().AddClass(&desc);
}

using testsupport::Keep;

}  // namespace splinetest
