// MsgChecker: a diagnostic reference target for script authors. It holds one reference to any reference target
// and prints every reference message the watched object sends to the script listener, one line per message,
// optionally running a script text after each. It saves nothing of its own (the host saves its reference).
#pragma once

#include <orvane/fpublish.h>
#include <orvane/ref.h>

inline constexpr Class_ID MSGCHECKER_CLASS_ID(0x8443DFA5, 0x3F434885);
// The id of its script interface "Msg" equals the class id.
inline constexpr Interface_ID MSGCHECKER_INTERFACE_ID(0x8443DFA5, 0x3F434885);

// The script interface "Msg" of the checker (a mixin; its descriptor is registered with the checker's class
// descriptor, no description text).
class MsgCheckerInterface : public FPMixinInterface {
public:
    // Function ids of the interface.
    enum MsgFunction : FunctionID {
        kSetRef = 0,     // SetRef "RefTarg": reference target
        kSetScript = 1,  // SetScript "Script": string
    };

    FPInterfaceDesc* GetDesc() override;

    // Watches target from now on (null: nothing). The old target may be deleted when nothing else needs it.
    virtual void SetRef(ReferenceTarget* target) = 0;
    // The script run after each message; the empty text (or null) runs none.
    virtual void SetScript(const MCHAR* script) = 0;

protected:
    // Any other id answers FPS_NO_SUCH_FUNCTION; a call without its argument throws FPParamsOutOfRange.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class MsgChecker : public ReferenceTarget, public MsgCheckerInterface {
public:
    MsgChecker();
    ~MsgChecker() override;

    // ---- MsgCheckerInterface
    void SetRef(ReferenceTarget* target) override;
    void SetScript(const MCHAR* script) override;
    ReferenceTarget* GetWatched() const { return watched; }
    const MSTR& GetScript() const { return script; }

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return ReferenceTarget::GetInterface(id); }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return MSGCHECKER_CLASS_ID; }
    int NumSubs() override { return 0; }
    Animatable* SubAnim(int) override { return nullptr; }
    WStr SubAnimName(int) override { return WStr(); }
    void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable*) override {}

    // ---- references: one, the watched target, whatever index is asked
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return watched; }
    void SetReference(int, RefTargetHandle target) override { watched = target; }
    int ReferenceSlotIndex(const RefTargetHandle* slot) override { return slot == &watched ? 0 : -1; }
    // Prints the message (see msgchecker.cpp), runs the script, and answers REF_STOP: messages go no further.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;

    // A new checker with the same script, watching the same object (or its clone, when the clone operation
    // clones that too).
    RefTargetHandle Clone(RemapDir& remap) override;

    // The printed name of a reference message ("REFMSG_CHANGE " ...), or null for a number the table lacks.
    static const wchar_t* MessageName(RefMessage message);

private:
    ReferenceTarget* watched = nullptr;
    MSTR script;
};
