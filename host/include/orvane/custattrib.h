// Custom attributes: extra parameter sets that can be added to any animatable, held in its container.
#pragma once

#include <orvane/ref.h>

class ICustAttribContainer;
class ParamDlg;
class IMtlParams;

// A custom attribute (superclass CUST_ATTRIB_CLASS_ID).
class CustAttrib : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return CUST_ATTRIB_CLASS_ID; }
    // The name shown for the attribute.
    virtual const MCHAR* GetName() { return L"Custom Attribute"; }
    // The classic parameter dialog; none by default.
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) { return nullptr; }
    // Whether the attribute may be copied into the container `to`.
    virtual bool CheckCopyAttribTo(ICustAttribContainer* to) { return true; }
};

// The container of an animatable's custom attributes; the attributes are its references (undoable).
class ICustAttribContainer : public ReferenceTarget {
public:
    ICustAttribContainer() = default;
    ~ICustAttribContainer() override;

    int GetNumCustAttribs() { return static_cast<int>(attribs.size()); }
    CustAttrib* GetCustAttrib(int i);
    void AppendCustAttrib(CustAttrib* ca);
    void InsertCustAttrib(int at, CustAttrib* ca);
    void SetCustAttrib(int i, CustAttrib* ca);
    void RemoveCustAttrib(int i);
    // The animatable the container belongs to.
    Animatable* GetOwner() { return owner; }
    void SetOwner(Animatable* o) { owner = o; }

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"CustAttribContainer"; }
    Class_ID ClassID() override { return CUSTATTRIB_CONTAINER_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumSubs() override { return GetNumCustAttribs(); }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumRefs() override { return GetNumCustAttribs(); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    std::vector<RefTargetHandle> attribs;
    Animatable* owner = nullptr;
};
