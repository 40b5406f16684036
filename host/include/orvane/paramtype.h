// Parameter types, parameter flags and block flags of parameter blocks (IParamBlock2 / ParamBlockDesc2).
// Kept apart from paramblock.h so that code that only needs the type codes (function publishing, file
// helpers) can include it without the block machinery.
#pragma once

#include <orvane/base.h>

using ParamID = short;      // id of a parameter inside its block (16 bits)
using BlockID = short;      // id of a block inside its owner's class
using MapID = short;        // id of a parameter map (rollup) of a block
using StringResID = int;    // id of a text in the owning class's string table

// Parameter types. A tab (array) form is the base type with TYPE_TAB or'ed in.
enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,            // colour, stored as Point3 (r, g, b)
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,           // radians, shown in degrees
    TYPE_PCNT_FRAC = 6,       // fraction, shown as a percentage (x100)
    TYPE_WORLD = 7,           // world distance
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_HSV = 10,            // colour in hue/saturation/value, stored as Point3
    TYPE_COLOR_CHANNEL = 11,  // one colour channel, float
    TYPE_TIMEVALUE = 12,      // ticks
    TYPE_RADIOBTN_INDEX = 13, // int
    TYPE_MTL = 14,            // reference target
    TYPE_TEXMAP = 15,         // reference target
    TYPE_BITMAP = 16,         // file name of a bitmap asset, stored as a string
    TYPE_INODE = 17,
    TYPE_REFTARG = 18,
    TYPE_INDEX = 19,          // int stored 0-based, shown 1-based
    TYPE_MATRIX3 = 20,
    TYPE_PBLOCK2 = 21,        // reference target (another block)
    TYPE_POINT4 = 22,
    TYPE_FRGBA = 23,          // colour with alpha, stored as Point4 (r, g, b, a)
    TYPE_POINT2 = 30,

    TYPE_TAB = 0x800,

    TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
    TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
    TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB,
    TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB,
    TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
    TYPE_ANGLE_TAB = TYPE_ANGLE | TYPE_TAB,
    TYPE_PCNT_FRAC_TAB = TYPE_PCNT_FRAC | TYPE_TAB,
    TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB,
    TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB,
    TYPE_FILENAME_TAB = TYPE_FILENAME | TYPE_TAB,
    TYPE_HSV_TAB = TYPE_HSV | TYPE_TAB,
    TYPE_COLOR_CHANNEL_TAB = TYPE_COLOR_CHANNEL | TYPE_TAB,
    TYPE_TIMEVALUE_TAB = TYPE_TIMEVALUE | TYPE_TAB,
    TYPE_RADIOBTN_INDEX_TAB = TYPE_RADIOBTN_INDEX | TYPE_TAB,
    TYPE_MTL_TAB = TYPE_MTL | TYPE_TAB,
    TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
    TYPE_BITMAP_TAB = TYPE_BITMAP | TYPE_TAB,
    TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB,
    TYPE_REFTARG_TAB = TYPE_REFTARG | TYPE_TAB,
    TYPE_INDEX_TAB = TYPE_INDEX | TYPE_TAB,
    TYPE_MATRIX3_TAB = TYPE_MATRIX3 | TYPE_TAB,
    TYPE_PBLOCK2_TAB = TYPE_PBLOCK2 | TYPE_TAB,
    TYPE_POINT4_TAB = TYPE_POINT4 | TYPE_TAB,
    TYPE_FRGBA_TAB = TYPE_FRGBA | TYPE_TAB,
    TYPE_POINT2_TAB = TYPE_POINT2 | TYPE_TAB,
};

inline constexpr bool is_tab(int type) { return (type & TYPE_TAB) != 0; }
inline constexpr ParamType2 base_type(int type) { return static_cast<ParamType2>(type & ~TYPE_TAB); }

// ---------------------------------------------------------------- parameter flags (ParamDef::flags)
inline constexpr int P_ANIMATABLE = 0x00000001;     // holds a controller when one is assigned; a sub-anim
inline constexpr int P_TRANSIENT = 0x00000002;      // not saved
inline constexpr int P_NO_INIT = 0x00000004;        // no default is set at construction
inline constexpr int P_COMPUTED_NAME = 0x00000008;  // the accessor's GetLocalName names the track
inline constexpr int P_INVISIBLE = 0x00000010;      // not shown in the track view
inline constexpr int P_RESET_DEFAULT = 0x00000020;  // Reset puts the default back
inline constexpr int P_SUBANIM = 0x00000040;        // a non-animatable reference shown as a sub-anim
inline constexpr int P_TV_SHOW_ALL = 0x00000080;    // tab entries shown in the track view even without controller
inline constexpr int P_NO_REF = 0x00000100;         // node / reference target held without a reference
inline constexpr int P_OWNERS_REF = 0x00000200;     // the value is the owner's reference (ParamDef::ref_no)
inline constexpr int P_CAN_CONVERT = 0x00000400;    // class filter accepts convertible objects
inline constexpr int P_VARIABLE_SIZE = 0x00001000;  // tab whose size the user can change
inline constexpr int P_READ_ONLY = 0x00008000;      // refused by script assignment and the UI
inline constexpr int P_OBSOLETE = 0x00020000;       // kept for old files only: not saved, not shown

// ---------------------------------------------------------------- block flags (ParamBlockDesc2::flags)
inline constexpr int P_CLASS_PARAMS = 0x0001;
inline constexpr int P_AUTO_CONSTRUCT = 0x0002;     // made by ClassDesc2::MakeAutoParamBlocks on ref_no
inline constexpr int P_AUTO_UI = 0x0004;
inline constexpr int P_USE_PARAMS = 0x0008;
inline constexpr int P_INCLUDE_PARAMS = 0x0010;
inline constexpr int P_MULTIMAP = 0x0020;           // more than one parameter map
inline constexpr int P_CALLSETS_ON_LOAD = 0x0040;   // the accessor's Set is called for every value after load
inline constexpr int P_VERSION = 0x0100;            // the block carries a version number
inline constexpr int P_AUTO_UI_QT = 0x0400;         // the descriptor builds Qt rollups bound by object name

// ---------------------------------------------------------------- tab change codes (PBAccessor::TabChanged)
enum tab_changes : int {
    tab_insert = 0,
    tab_append = 1,
    tab_delete = 2,
    tab_ref_deleted = 3,
    tab_setcount = 4,
    tab_sort = 5,
};
