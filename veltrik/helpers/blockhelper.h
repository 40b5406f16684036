// The base of a helper object whose one reference and one sub-animatable is its parameter block (pblock, block 0):
// the reference and block accessors, the answers of an object that is never converted (it evaluates to itself,
// converts to nothing and stays valid forever), the node's wire colour, its own selection highlight and snapping
// to the node's pivot.
//
// SetReference only takes the block; a class that derives state from the block overrides it and calls this one.
// The sub-animatable's name is each class's own.
#pragma once

#include <orvane/object.h>
#include <orvane/paramblock.h>

class BlockHelperObject : public HelperObject {
public:
    IParamBlock2* pblock = nullptr;  // reference 0

    // ---- Animatable / references
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    int SubNumToRefNum(int) override { return 0; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override { pblock = dynamic_cast<IParamBlock2*>(rtarg); }
    int ReferenceSlotIndex(const RefTargetHandle* slot) override
    {
        return slot == reinterpret_cast<const RefTargetHandle*>(&pblock) ? 0 : -1;
    }

    // ---- BaseObject
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    int UsesWireColor() override { return TRUE; }
    int DoOwnSelectHilite() override { return TRUE; }

    // ---- Object
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    int CanConvertToType(Class_ID) override { return FALSE; }
    Object* ConvertToType(TimeValue, Class_ID) override { return nullptr; }
    Interval ObjectValidity(TimeValue) override { return FOREVER; }
};
