// Temporary definitions while the kernel is being written.
#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/scenefile.h>

// Supplies definitions for the undo hold, the animatable and reference base classes, the class
// directory and the class descriptors, with almost no behaviour behind them. Calls return a fixed
// value or do nothing, so lookups give null and no undo record, reference or parameter block is
// kept. The bodies that act are the two that delete an object and the directory accessor.
Hold theHold;
Hold::Hold() {}
Hold::~Hold() {}
void Hold::Begin() {}
void Hold::Accept(const MCHAR*) {}
void Hold::Cancel() {}
int Hold::Holding() { return 0; }
// Takes ownership and frees the record at once, as nothing is stored for a later Cancel; the
// caller must not touch r afterwards.
void Hold::Put(RestoreObj* r) { delete r; }
void Hold::Suspend() {}
void Hold::Resume() {}
RestoreObj::~RestoreObj() {}

Animatable::Animatable() {}
Animatable::~Animatable() {}
// Needs an object made with new, and the pointer is dead once this returns.
void Animatable::DeleteThis() { delete this; }
void* Animatable::GetInterface(ULONG) { return nullptr; }
BaseInterface* Animatable::GetInterface(Interface_ID) { return nullptr; }
BOOL Animatable::IsAnimated() { return FALSE; }
int Animatable::EnumAnimTree(AnimEnum*, Animatable*, int) { return ANIM_ENUM_PROCEED; }
void Animatable::MapKeys(TimeMap*, DWORD) {}
ReferenceMaker::ReferenceMaker() {}
ReferenceMaker::~ReferenceMaker() {}
// Fails without storing the target, so a caller must not assume the reference was set.
RefResult ReferenceMaker::ReplaceReference(int, RefTargetHandle, BOOL) { return REF_FAIL; }
RefResult ReferenceMaker::DeleteReference(int, BOOL) { return REF_FAIL; }
RefResult ReferenceMaker::DeleteAllRefsFromMe() { return REF_SUCCEED; }
void ReferenceMaker::DeleteMe() {}
void ReferenceMaker::EnumAuxFiles(AssetEnumCallback&, DWORD) {}
ReferenceTarget::ReferenceTarget() {}
ReferenceTarget::~ReferenceTarget() {}
RefResult ReferenceTarget::NotifyDependents(const Interval&, PartID, RefMessage, SClass_ID, BOOL, RefTargetHandle) { return REF_SUCCEED; }
int ReferenceTarget::DoEnumDependents(DependentEnumProc*) { return 0; }
RefResult ReferenceTarget::TestForLoop(const Interval&, RefMakerHandle) { return REF_SUCCEED; }
void ReferenceTarget::BaseClone(ReferenceTarget*, ReferenceTarget*, RemapDir&) {}
void ReferenceTarget::DeleteMe() {}
void ReferenceTarget::DecKeepAlive() {}
RefTargetHandle RemapDir::CloneRef(RefTargetHandle) { return nullptr; }
// The directory is built on the first call and shared by later ones, so using it does not depend
// on static initialisation order.
ClassDirectory& ClassDirectory::GetInstance() { static ClassDirectory d; return d; }
ClassDirectory::ClassDirectory() {}
Animatable* CreateInstance(SClass_ID, Class_ID) { return nullptr; }
ParamDimension* defaultDim = nullptr;
ParamDimension* stdAngleDim = nullptr;
FPInterface* ClassDesc::GetInterfaceAt(int) { return nullptr; }
FPInterface* ClassDesc::GetInterface(Interface_ID) { return nullptr; }
FPInterface* ClassDesc::GetInterface(const MCHAR*) { return nullptr; }
void ClassDesc::AddInterface(FPInterface*) {}
ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int) { return nullptr; }
ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID) { return nullptr; }
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2*) {}
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker*) {}
void ClassDesc2::BeginEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*) {}
void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*) {}
void ClassDesc2::InvalidateUI(ParamBlockDesc2*) {}
