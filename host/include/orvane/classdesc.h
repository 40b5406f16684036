// Class descriptors: how the host learns about a class, creates its instances and finds its parameter-block and
// published-interface descriptors.
#pragma once

#include <orvane/animatable.h>

#include <vector>

class ReferenceMaker;
class ParamBlockDesc2;
class FPInterface;
class FPInterfaceDesc;
class IParamBlock2;
class QWidget;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;

    // 1 when users may create the class from the host's lists, 0 for a class only code creates.
    virtual int IsPublic() = 0;
    // A new instance; loading is TRUE when the host is about to restore it from a scene file.
    virtual Animatable* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual const MCHAR* NonLocalizedClassName() { return ClassName(); }
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    // The name scripts know the class by (blanks become underscores); null means the class name.
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }

    virtual BOOL OkToCreate(Interface* i) { return TRUE; }
    virtual int BeginCreate(Interface* i) { return 0; }
    virtual int EndCreate(Interface* i) { return 0; }
    virtual BOOL HasClassParams() { return FALSE; }
    virtual void EditClassParams(HWND hParent) {}
    virtual void ResetClassParams(BOOL fileReset = FALSE) {}

    // Parameter-block descriptors (ClassDesc2 keeps them).
    virtual int NumParamBlockDescs() { return 0; }
    virtual ParamBlockDesc2* GetParamBlockDesc(int i) { return nullptr; }
    virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID id) { return nullptr; }
    virtual void AddParamBlockDesc(ParamBlockDesc2* pbd) {}
    // Creates the automatic parameter blocks of owner (ClassDesc2 does).
    virtual void MakeAutoParamBlocks(ReferenceMaker* owner) {}
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) {}
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {}
    virtual void InvalidateUI(ParamBlockDesc2* pbd) {}

    // Published interfaces of the class (mixin descriptors register themselves here).
    virtual int NumInterfaces() { return static_cast<int>(interfaces.size()); }
    virtual FPInterface* GetInterfaceAt(int i);
    virtual FPInterface* GetInterface(Interface_ID id);
    virtual FPInterface* GetInterface(const MCHAR* name);
    virtual void AddInterface(FPInterface* fpi);
    virtual void ClearInterfaces() { interfaces.clear(); }

    // The Qt rollup of a parameter map, for the host's automatic rollups; none by default.
    virtual QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID,
                                    MSTR& rollupTitle, int& rollupFlags, int& rollupCategory) {
        return nullptr;
    }

protected:
    std::vector<FPInterface*> interfaces;
};

// The descriptor every class of the system derives from: keeps the parameter-block descriptors registered with it
// and makes the automatic blocks.
class ClassDesc2 : public ClassDesc {
public:
    int NumParamBlockDescs() override { return static_cast<int>(pbDescs.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) override;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) override;
    void AddParamBlockDesc(ParamBlockDesc2* pbd) override;
    void ClearParamBlockDescs() { pbDescs.clear(); }
    void MakeAutoParamBlocks(ReferenceMaker* owner) override;
    void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) override;
    void InvalidateUI(ParamBlockDesc2* pbd) override;

protected:
    std::vector<ParamBlockDesc2*> pbDescs;
};

// Hooks that the parameter-block, interface and rollup code of the host provide. Each is optional: the descriptor
// calls it when it is linked in and otherwise does nothing (or answers null).
namespace OrvaneSDK {
// Makes the blocks of every P_AUTO_CONSTRUCT descriptor of cd on owner.
void MakeAutoParamBlocksFor(ClassDesc2* cd, ReferenceMaker* owner) __attribute__((weak));
// The block id of a parameter-block descriptor.
BlockID ParamBlockDescID(ParamBlockDesc2* pbd) __attribute__((weak));
// The id and the name of a published interface.
Interface_ID FPInterfaceID(FPInterface* fpi) __attribute__((weak));
const MCHAR* FPInterfaceName(FPInterface* fpi) __attribute__((weak));
// Opens / closes the automatic rollups of a descriptor's blocks.
void ClassDescBeginEditParams(ClassDesc2* cd, IObjParam* ip, ReferenceMaker* obj, ULONG flags,
                              Animatable* prev) __attribute__((weak));
void ClassDescEndEditParams(ClassDesc2* cd, IObjParam* ip, ReferenceMaker* obj, ULONG flags,
                            Animatable* next) __attribute__((weak));
void ClassDescInvalidateUI(ClassDesc2* cd, ParamBlockDesc2* pbd) __attribute__((weak));

// The script name of a class: its internal name (the class name when it has none) with blanks as underscores.
WStr ScriptClassName(ClassDesc* cd);
}  // namespace OrvaneSDK
