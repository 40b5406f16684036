// Veltrik: the plug-in's main header. Library identity, entry points and the host identifiers the whole plug-in
// shares.
//
// Host identifiers. The kernel and the host headers already name most of what the plug-in uses; include them from
// here so that one include gives every class the same values:
//   superclass ids          <orvane/ids.h>       CTRL_FLOAT_CLASS_ID 0x9003, CTRL_POSITION_CLASS_ID 0x900B,
//                                                CTRL_ROTATION_CLASS_ID 0x900C, CTRL_SCALE_CLASS_ID 0x900D,
//                                                CTRL_MATRIX3_CLASS_ID 0x9008, REF_TARGET_CLASS_ID 0x200,
//                                                HELPER_CLASS_ID 0x50, GEOMOBJECT_CLASS_ID 0x60, SHAPE_CLASS_ID 0x40,
//                                                OSM_CLASS_ID 0x810, CUST_ATTRIB_CLASS_ID 0x1160,
//                                                PARAMETER_BLOCK2_CLASS_ID 0x82, BASENODE_CLASS_ID 1,
//                                                GEN_DERIVOB_CLASS_ID 2, NOTIFY_ALL 0xFFFFFFF0
//   reference messages      <orvane/ref.h>       REFMSG_TARGET_DELETED, REFMSG_CHANGE, REFMSG_NODE_LINK,
//                                                REFMSG_CONTROLREF_CHANGE, REFMSG_SUBANIM_STRUCTURE_CHANGED,
//                                                REFMSG_FLAG_NODES_WITH_SEL_DEPENDENTS, REFMSG_GET_NODE_HANDLE, PART_ALL
//   parameter types         <orvane/paramtype.h> TYPE_FLOAT 0 ... TYPE_INDEX 19, TYPE_TAB 0x800
//   animation flag          <orvane/animatable.h> A_HELD 0x1000
//   value methods, xforms,  <orvane/control.h>   CTRL_ABSOLUTE, CTRL_RELATIVE, XFORM_MOVE/ROTATE/SCALE/SET,
//   controller interfaces                        I_CONTROL 0x1010, I_EULERCTRL 0x1380, I_LOCKED 0x1390,
//                                                BEZIER_FLOAT_CLASS_ID (0x2007, 0), EULER_XYZ_CLASS_ID (0x2012, 0)
//   list controllers        <orvane/stdctrl.h>   ROTLIST_CONTROL_CLASS_ID (0x4B4B1003, 0), LIST_CONTROLLER_INTERFACE
//   bone object             <orvane/stdobjects.h> BONEOBJ_CLASS_ID (0x28BF6E8D, 0x2ECCA840)
//   core interface          <orvane/core.h>      COORDS_LOCAL 4, COORDS_GIMBAL 6, REDRAW_BEGIN/INTERACTIVE/END/NORMAL
//   track bar filters       <orvane/trackview.h> TRACKBAR_FILTER_MANAGER_INTERFACE (0x00C85046, 0x2DEF7C7D)
// What no host header names is below, in namespace Veltrik.
#pragma once

#include <orvane/animatable.h>
#include <orvane/ids.h>
#include <orvane/paramtype.h>
#include <orvane/plugin.h>
#include <orvane/ref.h>

namespace Veltrik {

constexpr int kNumberClasses = 68;
constexpr ULONG kLibVersion = 0x55F03700;

// The product's long name, as LibDescription gives it and as the ini section of the script settings is named.
inline constexpr const wchar_t* kProductName = L"Veltrik";

// First words of the plug-in's class ids (every class but MsgChecker starts with one of them). A class is named by
// superclass and class id together: never test a class id alone.
inline constexpr ULONG kClassIdWordA = 0x45596D56;
inline constexpr ULONG kClassIdWordB = 0x45596D57;
inline constexpr ULONG kClassIdWordC = 0x45596D58;

// The parameter types the plug-in names by number in its formats, as the host codes them.
inline constexpr int kParamTypeFloat = TYPE_FLOAT;    // 0
inline constexpr int kParamTypeInt = TYPE_INT;        // 1
inline constexpr int kParamTypeColor = TYPE_RGBA;     // 2
inline constexpr int kParamTypePoint3 = TYPE_POINT3;  // 3
inline constexpr int kParamTypeBool = TYPE_BOOL;      // 4
inline constexpr int kParamTypeAngle = TYPE_ANGLE;    // 5
inline constexpr int kParamTypePercent = TYPE_PCNT_FRAC;  // 6
inline constexpr int kParamTypeWorld = TYPE_WORLD;    // 7
inline constexpr int kParamTypeString = TYPE_STRING;  // 8
inline constexpr int kParamTypeIndex = TYPE_INDEX;    // 19
inline constexpr int kParamTypeTabFlag = TYPE_TAB;    // 0x800

// The descriptor of registry entry i, or null outside 0..67 (the index is compared as unsigned).
ClassDesc* GetClassDescByIndex(int i);

}  // namespace Veltrik

ORVANE_PLUGIN_EXPORT const wchar_t* LibDescription();
ORVANE_PLUGIN_EXPORT int LibNumberClasses();
ORVANE_PLUGIN_EXPORT ClassDesc* LibClassDesc(int i);
ORVANE_PLUGIN_EXPORT ULONG LibVersion();
ORVANE_PLUGIN_EXPORT int LibInitialize();
ORVANE_PLUGIN_EXPORT void LibInit();
ORVANE_PLUGIN_EXPORT int LibShutdown();
ORVANE_PLUGIN_EXPORT ULONG CanAutoDefer();
