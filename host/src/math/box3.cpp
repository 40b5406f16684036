// Bounding box operations.
#include <orvane/box3.h>

#include <algorithm>

// Grows boxes to take in points or other boxes, an empty box collapsing onto the first point
// added.
Box3& Box3::operator+=(const Point3& p) {
    if (IsEmpty()) {
        pmin = pmax = p;
        return *this;
    }
    pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
    pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
    return *this;
}

Box3& Box3::operator+=(const Box3& b) {
    if (b.IsEmpty()) return *this;
    if (IsEmpty()) return *this = b;
    *this += b.pmin;
    *this += b.pmax;
    return *this;
}

Box3 Box3::operator*(const Matrix3& tm) const {
    Box3 r;
    if (IsEmpty()) return r;
    // Every corner is transformed, since a rotation can make any of them the new extreme on an
    // axis.
    for (int i = 0; i < 8; ++i) r += (*this)[i] * tm;
    return r;
}
