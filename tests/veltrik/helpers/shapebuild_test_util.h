// Small helpers of the shape-building tests: building one type in local space and comparing points.
#pragma once

#include "helpers/shapebuild.h"

#include <gtest/gtest.h>

#include <string>

namespace sbtest {

using namespace ControlShapeSplines;

inline constexpr float kK = 0.5522848f;

inline ShapeParams Params(int type)
{
    ShapeParams p;
    p.type = type;
    return p;
}

inline ShapeParams Params(ControlShapeType type) { return Params(static_cast<int>(type)); }

// The splines of p.type in local space (no shape transform), the pivot given for the offset line.
inline BezierShape BuildLocal(const ShapeParams& p, const Point3& pivot = Point3(0, 0, 0))
{
    BezierShape shape;
    BuildShapeSplines(p.type, p, pivot, shape);
    return shape;
}

inline ::testing::AssertionResult Near(const Point3& got, const Point3& want, float eps)
{
    if ((got - want).Length() <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

inline const char* TypeName(int type)
{
    static std::string s;
    const MCHAR* w = GetControlShapeTypeScriptName(type);
    s = w ? std::string(w, w + std::wcslen(w)) : std::to_string(type);
    return s.c_str();
}

}  // namespace sbtest
