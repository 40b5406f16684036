// The class directory: every class the host knows, its own and those of loaded plug-ins, by superclass and class id.
#pragma once

#include <orvane/classdesc.h>

#include <array>
#include <map>
#include <string>
#include <vector>

class ClassDirectory {
public:
    static ClassDirectory& GetInstance();

    // Enters a descriptor. Entering the same descriptor again does nothing and answers true; a different
    // descriptor with the same (superclass, class id) is refused (false, with the reason in Problems()).
    bool AddClass(ClassDesc* cd);
    void RemoveClass(ClassDesc* cd);

    ClassDesc* FindClass(SClass_ID superClass, const Class_ID& classID) const;
    // By script name (see OrvaneSDK::ScriptClassName), case-insensitively; with superClass 0 any superclass
    // (the first entered wins).
    ClassDesc* FindClassByScriptName(const WStr& name, SClass_ID superClass = 0) const;
    int Count() const { return static_cast<int>(classes.size()); }
    ClassDesc* GetClass(int i) const { return classes[static_cast<size_t>(i)]; }
    std::vector<ClassDesc*> ClassesOfSuperClass(SClass_ID superClass) const;

    // A new instance of the class (Create(loading)), or null when no class has that superclass and id.
    Animatable* CreateInstance(SClass_ID superClass, const Class_ID& classID, BOOL loading = FALSE) const;

    // What went wrong while entering classes (duplicates, null descriptors).
    const std::vector<std::wstring>& Problems() const { return problems; }

private:
    ClassDirectory();
    std::vector<ClassDesc*> classes;
    std::vector<std::wstring> problems;
    std::map<std::array<ULONG, 3>, ClassDesc*> byID;  // (superclass, class id a, b) -> the entered descriptor
};

// A new instance of the class with that superclass and class id, or null when no such class is known.
Animatable* CreateInstance(SClass_ID superID, Class_ID classID);

namespace OrvaneSDK {
// Registration of the host's own classes: a host source file declares
//     static OrvaneSDK::HostClassRegistration reg(&GetMyClassDesc);
// and the descriptor enters the directory when the directory is first used (or at once, if it already is).
class HostClassRegistration {
public:
    using DescGetter = ClassDesc* (*)();
    explicit HostClassRegistration(DescGetter getter);
};

// Enters the descriptors of a loaded plug-in; answers how many were entered.
int RegisterPluginClasses(const std::vector<ClassDesc*>& descs);
}  // namespace OrvaneSDK
