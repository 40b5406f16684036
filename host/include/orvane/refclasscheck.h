// IRefClassCheck: how a class says which targets its references can hold, judged by the target's class. The scene
// loader asks every object for it (GetInterface(REF_CLASS_CHECK_INTERFACE)) and, when it answers, asks
// CanHoldReference for every link the file gives (reference numbers after RemapRefOnLoad), before linking; FALSE
// refuses the whole file, as damage: a crafted file must not hand a class an object it will take for another kind.
// The loader itself already demands, of a reference that the class's descriptor names as the home of an automatic
// block, a block of that descriptor, and of a reference for which the object answers a superclass
// (ReferenceMaker::LoadedRefSuperClass, as a sub-controller's slot does), an object of it; a class answers this
// interface for references that a superclass alone does not judge. Loading only: a class's own SetReference still
// guards run-time links.
#pragma once

#include <orvane/ref.h>

inline constexpr ULONG REF_CLASS_CHECK_INTERFACE = 0x5A3C0E17;  // IRefClassCheck part of an object

class IRefClassCheck {
public:
    virtual ~IRefClassCheck() = default;
    // Whether reference i can hold target (never null).
    virtual BOOL CanHoldReference(int i, ReferenceTarget* target) = 0;
};
