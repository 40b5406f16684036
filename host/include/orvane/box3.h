// Axis-aligned bounding box of the host.
#pragma once

#include <orvane/matrix3.h>
#include <orvane/point.h>

class Box3 {
public:
    Point3 pmin, pmax;

    // An empty box.
    Box3() { Init(); }
    Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}

    // Makes the box empty (pmin above pmax).
    void Init() {
        pmin = Point3(1e30f, 1e30f, 1e30f);
        pmax = Point3(-1e30f, -1e30f, -1e30f);
    }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    // Centre and size; the zero point for an empty box.
    Point3 Center() const { return IsEmpty() ? Point3() : (pmin + pmax) * 0.5f; }
    Point3 Width() const { return IsEmpty() ? Point3() : pmax - pmin; }
    // Corner i (bit 0 chooses max x, bit 1 max y, bit 2 max z).
    Point3 operator[](int i) const {
        return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
    }

    // Grows the box to hold the point / the other box (an empty box adds nothing).
    Box3& operator+=(const Point3& p);
    Box3& operator+=(const Box3& b);
    Box3 operator+(const Box3& b) const { Box3 r(*this); return r += b; }
    // Transforms the eight corners and takes their bounds (an empty box stays empty).
    Box3 operator*(const Matrix3& tm) const;
    Box3& operator*=(const Matrix3& tm) { return *this = *this * tm; }
    void Translate(const Point3& p) {
        if (!IsEmpty()) { pmin += p; pmax += p; }
    }
    // Grows (or for negative s shrinks) each side by s.
    void EnlargeBy(float s) {
        if (!IsEmpty()) { pmin -= Point3(s, s, s); pmax += Point3(s, s, s); }
    }
    // Scales the box about its centre.
    void Scale(float s) {
        if (IsEmpty()) return;
        const Point3 c = Center();
        const Point3 h = (pmax - pmin) * (0.5f * s);
        pmin = c - h;
        pmax = c + h;
    }
    bool Contains(const Point3& p) const {
        return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
               p.z <= pmax.z;
    }
    bool Contains(const Box3& b) const { return !b.IsEmpty() && Contains(b.pmin) && Contains(b.pmax); }
    bool operator==(const Box3& b) const { return (IsEmpty() && b.IsEmpty()) || (pmin == b.pmin && pmax == b.pmax); }
};
