// Modifiers: objects that change the state of the object below them in a derived object's stack.
//
// A modifier reads the channels ChannelsUsed names and changes those ChannelsChanged names, on an object of class
// InputType (the generic deformable object by default; the pipeline converts or skips). ModifyObject runs on the
// object state at t with the modifier's context in that stack; the pipeline then narrows the validity of the
// changed channels by LocalValidity(t). A disabled modifier is passed over.
#pragma once

#include <orvane/object.h>

#include <memory>

class ISave;
class ILoad;

// Data a modifier keeps per application (per derived object it is in); owned by the ModContext.
class LocalModData {
public:
    virtual ~LocalModData() = default;
    virtual LocalModData* Clone() = 0;
    virtual void* GetInterface(ULONG id) { return nullptr; }
};

// The context of one application of a modifier: its gizmo transform, the box of its input, and its local data.
// The context owns the three (deleting them with itself); any may be null.
class ModContext {
public:
    ModContext() = default;
    // Takes ownership of the three.
    ModContext(Matrix3* tm, Box3* box, LocalModData* localData) : tm(tm), box(box), localData(localData) {}
    // A deep copy (the local data through its Clone).
    ModContext(const ModContext& mc);
    ModContext& operator=(const ModContext& mc);
    ~ModContext();

    Matrix3* tm = nullptr;
    Box3* box = nullptr;
    LocalModData* localData = nullptr;
};

// Modifier flags (Modifier::flags).
inline constexpr DWORD MOD_DISABLED = 1u << 0;          // passed over by the pipeline
inline constexpr DWORD MOD_DISABLED_IN_VIEWS = 1u << 1; // passed over for the viewports
inline constexpr DWORD MOD_DISABLED_IN_RENDER = 1u << 2;

class Modifier : public BaseObject {
public:
    Modifier() = default;
    ~Modifier() override = default;

    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }

    // -------- what the modifier does
    // The channels the modifier reads and those it changes (none by default).
    virtual ChannelMask ChannelsUsed() { return 0; }
    virtual ChannelMask ChannelsChanged() { return 0; }
    // The class of object the modifier works on.
    virtual Class_ID InputType() { return defObjectClassID; }
    // Changes the object of os at t. node is the node being evaluated (may be null).
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {}
    // How long the modifier's effect at t stays the same (FOREVER by default).
    virtual Interval LocalValidity(TimeValue t) { return FOREVER; }
    // TRUE when the modifier's result depends on the topology of its input.
    virtual BOOL DependOnTopology(ModContext& mc) { return FALSE; }
    virtual BOOL ChangesSelType() { return FALSE; }
    // Told when the object below the modifier changed.
    virtual void NotifyInputChanged(const Interval& changeInt, PartID partID, RefMessage message,
                                    ModContext* mc) {}

    // -------- name
    // The name shown in the stack: the one given with SetName, else the object name.
    virtual WStr GetName();
    virtual void SetName(const WStr& name);

    // -------- switches
    void EnableMod() { SetModFlag(MOD_DISABLED, false); }
    void DisableMod() { SetModFlag(MOD_DISABLED, true); }
    BOOL IsEnabled() const { return (modFlags & MOD_DISABLED) ? FALSE : TRUE; }
    void EnableModInViews() { SetModFlag(MOD_DISABLED_IN_VIEWS, false); }
    void DisableModInViews() { SetModFlag(MOD_DISABLED_IN_VIEWS, true); }
    BOOL IsEnabledInViews() const { return (modFlags & MOD_DISABLED_IN_VIEWS) ? FALSE : TRUE; }
    void EnableModInRender() { SetModFlag(MOD_DISABLED_IN_RENDER, false); }
    void DisableModInRender() { SetModFlag(MOD_DISABLED_IN_RENDER, true); }
    BOOL IsEnabledInRender() const { return (modFlags & MOD_DISABLED_IN_RENDER) ? FALSE : TRUE; }
    DWORD GetModFlags() const { return modFlags; }

    // -------- viewports (the modifier's gizmo, drawn while it is edited)
    using BaseObject::Display;
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags, ModContext* mc) { return 0; }

    // -------- local data
    virtual IOResult SaveLocalData(ISave* isave, LocalModData* ld) { return IO_OK; }
    virtual IOResult LoadLocalData(ILoad* iload, LocalModData** pld) { return IO_OK; }

    // -------- the modifier's own chunks: its name and switches (chunk ids 0x4000 and up; a subclass uses ids
    // below). A subclass that writes chunks of its own calls Modifier::Save from its Save, and in its Load loop
    // hands each chunk it does not know to LoadModifierChunk.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // Reads the current chunk when it is one of the modifier's (answers TRUE; *result tells whether the read
    // went well), else does nothing (FALSE).
    BOOL LoadModifierChunk(ILoad* iload, IOResult* result = nullptr);

private:
    void SetModFlag(DWORD bit, bool on);
    // Puts name and switches back without a restore record (undo and redo).
    void RestoreState(const WStr& n, bool has, DWORD f);
    DWORD modFlags = 0;
    WStr name;
    bool hasName = false;
};

// Object-space modifiers (superclass OSM_CLASS_ID).
class OSModifier : public Modifier {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
};

// World-space modifiers (superclass WSM_CLASS_ID).
class WSModifier : public Modifier {
public:
    SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
};
