// A plain reference target that owns one parameter block as its only reference, and a hidden class descriptor
// for such test classes: what the frame and rig fixtures build their small block owners from. A subclass gives
// its class id and makes its block in its constructor (its descriptor's MakeAutoParamBlocks).
#pragma once

#include <orvane/classdesc.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

namespace blocktest {

class BlockOwner : public ReferenceTarget {
public:
    ~BlockOwner() override { DeleteAllRefsFromMe(); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle t) override { pblock = static_cast<IParamBlock2*>(t); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }

    IParamBlock2* pblock = nullptr;
};

// Not public, category "Test"; Create makes a T.
template <class T>
class TestClassDesc : public ClassDesc2 {
public:
    TestClassDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid) : name(name), sclass(sclass), cid(cid) {}
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new T; }
    const MCHAR* ClassName() override { return name; }
    SClass_ID SuperClassID() override { return sclass; }
    Class_ID ClassID() override { return cid; }
    const MCHAR* Category() override { return L"Test"; }

private:
    const MCHAR* name;
    SClass_ID sclass;
    Class_ID cid;
};

}  // namespace blocktest
