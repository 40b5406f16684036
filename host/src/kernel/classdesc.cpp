// Class descriptors and the class directory.
#include <orvane/classdir.h>

#include <algorithm>
#include <cwctype>

// ---------------------------------------------------------------- ClassDesc
FPInterface* ClassDesc::GetInterfaceAt(int i)
{
    // The sign is tested before the cast to size_t, where -1 would turn into a huge index.
    return i >= 0 && i < static_cast<int>(interfaces.size()) ? interfaces[static_cast<size_t>(i)] : nullptr;
}

FPInterface* ClassDesc::GetInterface(Interface_ID id)
{
    // FPInterfaceID is a hook that may be unset; until it is set no id can be read, so the lookup
    // finds nothing.
    if (!OrvaneSDK::FPInterfaceID)
        return nullptr;
    for (FPInterface* fpi : interfaces)
        if (fpi && OrvaneSDK::FPInterfaceID(fpi) == id)
            return fpi;
    return nullptr;
}

// Matches the exact name, case included, unlike the search by script name in the directory.
// Interfaces without a name are skipped.
FPInterface* ClassDesc::GetInterface(const MCHAR* name)
{
    if (!name || !OrvaneSDK::FPInterfaceName)
        return nullptr;
    for (FPInterface* fpi : interfaces) {
        const MCHAR* n = fpi ? OrvaneSDK::FPInterfaceName(fpi) : nullptr;
        if (n && std::wcscmp(n, name) == 0)
            return fpi;
    }
    return nullptr;
}

// Null and repeated pointers are ignored, and the order of adding is the index order
// GetInterfaceAt uses.
void ClassDesc::AddInterface(FPInterface* fpi)
{
    if (fpi && std::find(interfaces.begin(), interfaces.end(), fpi) == interfaces.end())
        interfaces.push_back(fpi);
}

// ---------------------------------------------------------------- ClassDesc2
ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i)
{
    return i >= 0 && i < static_cast<int>(pbDescs.size()) ? pbDescs[static_cast<size_t>(i)] : nullptr;
}

// Needs the ParamBlockDescID hook; without it the answer is null even when descriptors have been
// added.
ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id)
{
    if (!OrvaneSDK::ParamBlockDescID)
        return nullptr;
    for (ParamBlockDesc2* pbd : pbDescs)
        if (pbd && OrvaneSDK::ParamBlockDescID(pbd) == id)
            return pbd;
    return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd)
{
    if (pbd && std::find(pbDescs.begin(), pbDescs.end(), pbd) == pbDescs.end())
        pbDescs.push_back(pbd);
}

// This and the edit and UI calls below only pass their arguments on to a hook, and do nothing
// while that hook is unset.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner)
{
    if (owner && OrvaneSDK::MakeAutoParamBlocksFor)
        OrvaneSDK::MakeAutoParamBlocksFor(this, owner);
}

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev)
{
    if (OrvaneSDK::ClassDescBeginEditParams)
        OrvaneSDK::ClassDescBeginEditParams(this, ip, obj, flags, prev);
}

void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next)
{
    if (OrvaneSDK::ClassDescEndEditParams)
        OrvaneSDK::ClassDescEndEditParams(this, ip, obj, flags, next);
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd)
{
    if (OrvaneSDK::ClassDescInvalidateUI)
        OrvaneSDK::ClassDescInvalidateUI(this, pbd);
}

// ---------------------------------------------------------------- names
namespace OrvaneSDK {

// Uses the internal name unless it is null or empty, then the class name. Spaces become
// underscores, so "Free Camera" gives "Free_Camera"; a null descriptor gives an empty string.
WStr ScriptClassName(ClassDesc* cd)
{
    if (!cd)
        return WStr();
    const MCHAR* n = cd->InternalName();
    if (!n || !*n)
        n = cd->ClassName();
    WStr s(n ? n : L"");
    std::replace(s.begin(), s.end(), L' ', L'_');
    return s;
}

}  // namespace OrvaneSDK

// ---------------------------------------------------------------- the directory
namespace {

std::vector<OrvaneSDK::HostClassRegistration::DescGetter>& PendingHostClasses()
{
    // Made on first use, because registrations in other files may run before this file's own
    // initialisers. It holds getters, so the descriptors are not asked for until the directory is
    // built.
    static auto* list = new std::vector<OrvaneSDK::HostClassRegistration::DescGetter>();
    return *list;
}

// A constant initialiser, so even the earliest registration reads false and queues its getter.
bool gDirectoryBuilt = false;

std::wstring Hex(ULONG v)
{
    wchar_t buf[16];
    std::swprintf(buf, 16, L"0x%X", static_cast<unsigned>(v));
    return buf;
}

// Names a descriptor for the problems list; cd must not be null, though its class name may be.
std::wstring Describe(ClassDesc* cd)
{
    const MCHAR* name = cd->ClassName();
    return std::wstring(L"\"") + (name ? name : L"") + L"\" (superclass " + Hex(cd->SuperClassID()) +
           L", class id (" + Hex(cd->ClassID().PartA()) + L", " + Hex(cd->ClassID().PartB()) + L"))";
}

// The length test comes first, so the loop can index both strings by the length of one.
bool SameNameNoCase(const WStr& a, const WStr& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

}  // namespace

ClassDirectory::ClassDirectory() = default;

ClassDirectory& ClassDirectory::GetInstance()
{
    static ClassDirectory* dir = new ClassDirectory();
    if (!gDirectoryBuilt) {
        // Set before the loop, so a class registered while a getter runs goes straight to
        // AddClass. Queuing it would grow the list being walked and could invalidate the
        // iteration.
        gDirectoryBuilt = true;
        for (auto getter : PendingHostClasses())
            dir->AddClass(getter());
        PendingHostClasses().clear();
    }
    return *dir;
}

// True means the descriptor is in the directory, whether entered now or earlier. A refusal leaves
// a line in problems.
bool ClassDirectory::AddClass(ClassDesc* cd)
{
    if (!cd) {
        problems.push_back(L"a null class descriptor was offered to the class directory");
        return false;
    }
    if (std::find(classes.begin(), classes.end(), cd) != classes.end())
        return true;
    // The first descriptor with a given superclass and class id keeps its place; a different one
    // with the same ids is refused.
    if (ClassDesc* other = FindClass(cd->SuperClassID(), cd->ClassID())) {
        problems.push_back(L"class " + Describe(cd) + L" not entered: " + Describe(other) +
                           L" already has that superclass and class id");
        return false;
    }
    // The two stores must change together: classes keeps the order of entry for listing and name
    // searches, byID answers lookups by id.
    classes.push_back(cd);
    const Class_ID id = cd->ClassID();
    byID.emplace(std::array<ULONG, 3>{cd->SuperClassID(), id.PartA(), id.PartB()}, cd);
    return true;
}

void ClassDirectory::RemoveClass(ClassDesc* cd)
{
    classes.erase(std::remove(classes.begin(), classes.end(), cd), classes.end());
    // Searches by pointer, not by key, so the descriptor itself is not called during removal. One
    // that was never entered changes nothing.
    std::erase_if(byID, [cd](const auto& entry) { return entry.second == cd; });
}

ClassDesc* ClassDirectory::FindClass(SClass_ID superClass, const Class_ID& classID) const
{
    auto it = byID.find({superClass, classID.PartA(), classID.PartB()});
    return it != byID.end() ? it->second : nullptr;
}

// A superClass of 0 searches every superclass, and the first match in order of entry wins. The
// name must be in script form: "free_camera" finds "Free Camera", but "free camera" does not.
ClassDesc* ClassDirectory::FindClassByScriptName(const WStr& name, SClass_ID superClass) const
{
    for (ClassDesc* cd : classes)
        if ((superClass == 0 || cd->SuperClassID() == superClass) &&
            SameNameNoCase(OrvaneSDK::ScriptClassName(cd), name))
            return cd;
    return nullptr;
}

std::vector<ClassDesc*> ClassDirectory::ClassesOfSuperClass(SClass_ID superClass) const
{
    std::vector<ClassDesc*> out;
    for (ClassDesc* cd : classes)
        if (cd->SuperClassID() == superClass)
            out.push_back(cd);
    return out;
}

// Returns null for an unknown class; otherwise the descriptor's Create makes the object and
// receives the loading flag unchanged.
Animatable* ClassDirectory::CreateInstance(SClass_ID superClass, const Class_ID& classID, BOOL loading) const
{
    ClassDesc* cd = FindClass(superClass, classID);
    return cd ? cd->Create(loading) : nullptr;
}

Animatable* CreateInstance(SClass_ID superID, Class_ID classID)
{
    return ClassDirectory::GetInstance().CreateInstance(superID, classID, FALSE);
}

namespace OrvaneSDK {

// Before the directory is built the getter is only queued, and GetInstance enters it later; after
// that the class is entered at once. A null getter is ignored.
HostClassRegistration::HostClassRegistration(DescGetter getter)
{
    if (!getter)
        return;
    if (gDirectoryBuilt)
        ClassDirectory::GetInstance().AddClass(getter());
    else
        PendingHostClasses().push_back(getter);
}

int RegisterPluginClasses(const std::vector<ClassDesc*>& descs)
{
    // Fetching the directory first enters the queued host classes, so a plug-in class with the
    // same ids as one of them is the one refused.
    ClassDirectory& dir = ClassDirectory::GetInstance();
    int entered = 0;
    // Counts a descriptor that was already entered as well, since AddClass returns true for it. Of
    // three, with one null and one clashing, the result is 1.
    for (ClassDesc* cd : descs)
        if (cd && dir.AddClass(cd))
            ++entered;
    return entered;
}

}  // namespace OrvaneSDK
