// Broadcast notifications: scene-wide events that any code may listen to by code.
//
// A listener registers a function with a parameter of its own for one code (or, with NOTIFY_ALL_CODES, for every
// code). BroadcastNotification calls every function registered for the code, in the order of registration, with
// a NotifyInfo that carries the code and the event's own data (callParam; the node for node events, the path for
// file events, null otherwise). Registering the same (function, parameter, code) twice keeps one registration.
// A listener may register and unregister (itself or others) while a broadcast runs: one unregistered meanwhile is
// not called any more, one registered meanwhile is called from the next broadcast on.
#pragma once

#include <orvane/base.h>

// ---------------------------------------------------------------- codes
inline constexpr int NOTIFY_UNITS_CHANGE = 0x01;
inline constexpr int NOTIFY_TIMEUNITS_CHANGE = 0x02;        // frame rate changed
inline constexpr int NOTIFY_VIEWPORT_CHANGE = 0x03;
inline constexpr int NOTIFY_SPACEMODE_CHANGE = 0x04;        // reference coordinate system changed
inline constexpr int NOTIFY_SYSTEM_PRE_RESET = 0x05;
inline constexpr int NOTIFY_SYSTEM_POST_RESET = 0x06;
inline constexpr int NOTIFY_SYSTEM_PRE_NEW = 0x07;
inline constexpr int NOTIFY_SYSTEM_POST_NEW = 0x08;
inline constexpr int NOTIFY_FILE_PRE_OPEN = 0x09;           // callParam: const MCHAR* path
inline constexpr int NOTIFY_FILE_POST_OPEN = 0x0A;          // callParam: const MCHAR* path
inline constexpr int NOTIFY_FILE_PRE_SAVE = 0x0D;           // callParam: const MCHAR* path
inline constexpr int NOTIFY_FILE_POST_SAVE = 0x0E;          // callParam: const MCHAR* path
inline constexpr int NOTIFY_FILE_OPEN_FAILED = 0x0F;        // callParam: const MCHAR* path
inline constexpr int NOTIFY_SELECTIONSET_CHANGED = 0x12;    // 18
inline constexpr int NOTIFY_PRE_IMPORT = 0x18;              // callParam: const MCHAR* path
inline constexpr int NOTIFY_POST_IMPORT = 0x19;
inline constexpr int NOTIFY_IMPORT_FAILED = 0x1A;
inline constexpr int NOTIFY_NODE_RENAMED = 0x1E;            // callParam: NameChange*
inline constexpr int NOTIFY_PRE_PROGRESS = 0x1F;
inline constexpr int NOTIFY_POST_PROGRESS = 0x20;
inline constexpr int NOTIFY_MODPANEL_SEL_CHANGED = 0x21;    // 33
inline constexpr int NOTIFY_NODE_CREATED = 0x3A;            // 58; callParam: INode*
inline constexpr int NOTIFY_NODE_LINKED = 0x3B;             // callParam: the child INode*
inline constexpr int NOTIFY_NODE_UNLINKED = 0x3C;           // callParam: the child INode*
inline constexpr int NOTIFY_NODE_HIDE = 0x3D;
inline constexpr int NOTIFY_NODE_UNHIDE = 0x3E;
inline constexpr int NOTIFY_NODE_FREEZE = 0x3F;
inline constexpr int NOTIFY_NODE_UNFREEZE = 0x40;
inline constexpr int NOTIFY_SCENE_ADDED_NODE = 0x43;        // 67; callParam: INode*
inline constexpr int NOTIFY_SCENE_PRE_DELETED_NODE = 0x44;  // 68; callParam: INode* (still in the scene)
inline constexpr int NOTIFY_SCENE_POST_DELETED_NODE = 0x45; // 69; callParam: INode* (out of the scene)
inline constexpr int NOTIFY_SEL_NODES_PRE_DELETE = 0x46;    // callParam: INodeTab*
inline constexpr int NOTIFY_SEL_NODES_POST_DELETE = 0x47;
inline constexpr int NOTIFY_SYSTEM_SHUTDOWN = 0x49;         // 73
inline constexpr int NOTIFY_SYSTEM_STARTUP = 0x50;
inline constexpr int NOTIFY_PLUGIN_LOADED = 0x51;
inline constexpr int NOTIFY_ANIMATE_ON = 0x53;
inline constexpr int NOTIFY_ANIMATE_OFF = 0x54;
inline constexpr int NOTIFY_COLOR_CHANGE = 0x55;            // 85: the interface colours changed
inline constexpr int NOTIFY_PRE_EDIT_OBJ_CHANGE = 0x56;
inline constexpr int NOTIFY_POST_EDIT_OBJ_CHANGE = 0x57;
inline constexpr int NOTIFY_SCENE_UNDO = 0x61;              // 97: after an undo; callParam: const MCHAR* label
inline constexpr int NOTIFY_SCENE_REDO = 0x62;              // 98: after a redo; callParam: const MCHAR* label
inline constexpr int NOTIFY_TIME_CHANGED = 0x70;            // callParam: TimeValue* (the new time)
inline constexpr int NOTIFY_TIMERANGE_CHANGE = 0x71;        // the animation range changed
inline constexpr int NOTIFY_FILE_SAVE_FAILED = 0x72;        // callParam: const MCHAR* path
inline constexpr int NOTIFY_LAYER_CREATED = 0x73;           // callParam: ILayer*
inline constexpr int NOTIFY_NAMED_SEL_SET_CHANGED = 0x74;

// Registering with this code hears every broadcast.
inline constexpr int NOTIFY_ALL_CODES = -1;

// What a listener is given.
struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};

// NOTIFY_NODE_RENAMED's data.
struct NameChange {
    const MCHAR* oldname = nullptr;
    const MCHAR* newname = nullptr;
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// TRUE when registered (also when it already was); FALSE for a null function.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
// Removes the registration for that code. TRUE when there was one.
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
// Removes every registration of (proc, param), whatever the code.
int UnRegisterNotification(NOTIFYPROC proc, void* param);
void BroadcastNotification(int code, void* callParam = nullptr);

namespace OrvaneSDK {
// Number of registrations (all codes), for tests and diagnostics.
int NumNotificationRegistrations();
}  // namespace OrvaneSDK
