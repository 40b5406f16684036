// The catalogue of control shapes: the 43 shape types a control helper (and its spline twin) can show, their script
// names, their display names from the string table, and the type list sorted by display name that the rollups show.
#pragma once

#include <orvane/base.h>

#include <string>
#include <vector>

// The value of a control helper's `type` parameter. A stored value outside 0 to 42 is not a shape: it draws nothing.
enum class ControlShapeType : int {
    None = 0,
    Cross = 1,
    CrossDiagonal = 2,
    CrossAsterisk = 3,
    AxisTripod = 4,
    Circle = 5,
    CircleHalf = 6,
    CirclePointy = 7,
    Donut = 8,
    Sphere = 9,
    SphereHalf = 10,
    Rectangle = 11,
    Box = 12,
    Triangle = 13,
    Cone = 14,
    Cylinder = 15,
    Arrow = 16,
    ArrowDouble = 17,
    ArrowCircle = 18,
    ArrowCylinder = 19,
    ArrowCross = 20,
    ArrowMixed = 21,
    CrossFlat = 22,
    Drop = 23,
    Star = 24,
    StarSmooth = 25,
    Peanut = 26,
    Gear = 27,
    Character = 28,
    Eye = 29,
    Lips = 30,
    Hand = 31,
    Foot = 32,
    Shoe = 33,
    FourArrows = 34,
    FourPyramids = 35,
    FourTriangles = 36,
    IKFK = 37,
    SphereIcosa = 38,
    SphereGeo = 39,
    Face = 40,
    Nose = 41,
    Diamond = 42,
};

// Number of shape types (0 to 42) and the type a new helper shows.
inline constexpr int kControlShapeTypeCount = 43;
inline constexpr int kDefaultControlShapeType = static_cast<int>(ControlShapeType::Sphere);

inline bool IsControlShapeType(int type) { return type >= 0 && type < kControlShapeTypeCount; }

// The script name of a type, as the published enumeration lists it ("None", "Cross", "CrossDiagonal" ...); null for
// a value outside 0 to 42.
const MCHAR* GetControlShapeTypeScriptName(int type);

// The string-table id of a type's display name; 0 for a value outside 0 to 42.
UINT GetControlShapeTypeStringId(int type);

// The display name of a type ("Sphere Hemi" for SphereHalf ...), copied out of the string table; empty for a value
// outside 0 to 42 or when the table cannot be read.
std::wstring GetControlShapeTypeName(int type);

// One row of the type list.
struct ControlShapeTypeEntry {
    int type;
    std::wstring name;
};

// The 43 types with their display names, sorted by name comparing UTF-16 code units one by one (no case folding, no
// locale); rows of equal names keep the order of their types.
std::vector<ControlShapeTypeEntry> GetSortedControlShapeTypes();
