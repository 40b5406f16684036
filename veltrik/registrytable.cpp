/*
 * Checks the registry table while compiling and turns a row's text fields into the strings a
 * descriptor reports. The checks cover the table's length, the order of its rows, the uniqueness
 * of its keys and the fields that depend on the superclass; a row that breaks one stops the build,
 * so nothing is tested at run time. The text functions take a row and either fetch from the string
 * table or return a literal.
 */
#include "registrytable.h"

#include "stringtable.h"
#include "veltrik.h"

namespace Veltrik {
namespace {

static_assert(kRegistrySize == kNumberClasses);

// RegistryEntryAt goes by position alone, so a row inserted in the middle without renumbering
// would answer for the wrong class.
constexpr bool IndicesArePositions()
{
    for (int i = 0; i < kRegistrySize; ++i)
        if (kRegistryTable[static_cast<unsigned>(i)].index != i)
            return false;
    return true;
}
static_assert(IndicesArePositions());

constexpr bool ClassesUnique()
{
    for (int i = 0; i < kRegistrySize; ++i)
        for (int j = i + 1; j < kRegistrySize; ++j) {
            // Both parts must match to clash: rows 30 and 46 share a class id but differ in
            // superclass, so they pass.
            const RegistryEntry& x = kRegistryTable[static_cast<unsigned>(i)];
            const RegistryEntry& y = kRegistryTable[static_cast<unsigned>(j)];
            if (x.superClassId == y.superClassId && x.classId == y.classId)
                return false;
        }
    return true;
}
static_assert(ClassesUnique(), "a (superclass, class id) pair may name only one registry entry");

// Category and internal name follow from the kind of class.
constexpr bool FollowsKind(const RegistryEntry& e)
{
    switch (e.superClassId) {
    case SuperClass::kFloatController:
    case SuperClass::kMatrixController:
    case SuperClass::kPositionController:
    case SuperClass::kRotationController:
    case SuperClass::kScaleController:
    case SuperClass::kReferenceTarget:
        return e.category == RegistryCategory::Animation && e.internalName;
    case SuperClass::kShape:
        return e.category == RegistryCategory::Splines && e.internalName;
    case SuperClass::kCustomAttribute:
        return e.category == RegistryCategory::None && !e.internalName;
    case SuperClass::kHelperObject:
    case SuperClass::kGeometricObject:
    case SuperClass::kObjectSpaceModifier:
        return e.category == RegistryCategory::None && e.internalName;
    // A superclass without a case fails the build until its rule is added above.
    default:
        return false;
    }
}
constexpr bool AllFollowKind()
{
    for (const RegistryEntry& e : kRegistryTable)
        if (!FollowsKind(e))
            return false;
    return true;
}
static_assert(AllFollowKind());

}  // namespace

const MCHAR* RegistryClassName(const RegistryEntry& entry) { return GetString(entry.classNameStringId); }

const MCHAR* RegistryCategoryText(const RegistryEntry& entry)
{
    switch (entry.category) {
    case RegistryCategory::Animation:
        return GetString(kCategoryAnimationStringId);
    case RegistryCategory::Splines:
        return kCategorySplinesText;
    case RegistryCategory::None:
        break;
    }
    // None arrives here, so the host gets an empty text and not null.
    return L"";
}

const MCHAR* RegistryInternalName(const RegistryEntry& entry)
{
    return entry.internalName ? entry.internalName : GetString(entry.classNameStringId);
}

}  // namespace Veltrik
