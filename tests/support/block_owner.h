// A plain reference target that owns one parameter block as its only reference, and a hidden class descriptor
// for such test classes: what the frame and rig fixtures build their small block owners from. A subclass gives
// its class id and makes its block in its constructor (its descriptor's MakeAutoParamBlocks).
#pragma once

#include <orvane/classdesc.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <type_traits>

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

// Not public, category "Test" unless given; Create makes a T (handing it the loading flag when T takes one).
template <class T>
class TestClassDesc : public ClassDesc2 {
public:
    TestClassDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid, const MCHAR* category = L"Test")
        : name(name), sclass(sclass), cid(cid), category(category)
    {
    }
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override
    {
        if constexpr (std::is_constructible_v<T, BOOL>)
            return new T(loading);
        else
            return new T;
    }
    const MCHAR* ClassName() override { return name; }
    SClass_ID SuperClassID() override { return sclass; }
    Class_ID ClassID() override { return cid; }
    const MCHAR* Category() override { return category; }

private:
    const MCHAR* name;
    SClass_ID sclass;
    Class_ID cid;
    const MCHAR* category;
};

}  // namespace blocktest
