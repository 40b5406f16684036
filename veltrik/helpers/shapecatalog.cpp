/*
 * Maps control shape type numbers to a fixed script name and to a string id for the displayed
 * name. One constant table, indexed directly by type, serves all lookups, and each lookup checks
 * the type first. The sorted list fetches the displayed names, converts them to UTF-16 keys and
 * orders the rows by those keys.
 */
#include "helpers/shapecatalog.h"

#include "stringtable.h"

#include <algorithm>
#include <string>

namespace {

struct CatalogueEntry {
    const MCHAR* scriptName;
    UINT stringId;
};

// The position is the type number, so reordering entries changes what each type means. Too many
// entries fail to compile, but too few leave null names and id 0 at the end.
constexpr CatalogueEntry kCatalogue[kControlShapeTypeCount] = {
    {L"None", 156},          {L"Cross", 183},         {L"CrossDiagonal", 446}, {L"CrossAsterisk", 447},
    {L"AxisTripod", 184},    {L"Circle", 186},        {L"CircleHalf", 448},    {L"CirclePointy", 460},
    {L"Donut", 449},         {L"Sphere", 187},        {L"SphereHalf", 450},    {L"Rectangle", 699},
    {L"Box", 189},           {L"Triangle", 437},      {L"Cone", 438},          {L"Cylinder", 201},
    {L"Arrow", 190},         {L"ArrowDouble", 191},   {L"ArrowCircle", 192},   {L"ArrowCylinder", 452},
    {L"ArrowCross", 203},    {L"ArrowMixed", 206},    {L"CrossFlat", 433},     {L"Drop", 451},
    {L"Star", 434},          {L"StarSmooth", 465},    {L"Peanut", 466},        {L"Gear", 435},
    {L"Character", 198},     {L"Eye", 202},           {L"Lips", 436},          {L"Hand", 548},
    {L"Foot", 355},          {L"Shoe", 196},          {L"FourArrows", 462},    {L"FourPyramids", 463},
    {L"FourTriangles", 464}, {L"IKFK", 578},          {L"SphereIcosa", 772},   {L"SphereGeo", 771},
    {L"Face", 307},          {L"Nose", 798},          {L"Diamond", 951},
};

// The UTF-16 code units of a wide text (wide characters are UTF-32 here).
std::u16string ToUtf16(const std::wstring& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        auto c = static_cast<char32_t>(wc);
        // Characters beyond 16 bits become a surrogate pair. For example, 0x1F600 less 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

const MCHAR* GetControlShapeTypeScriptName(int type)
{
    return IsControlShapeType(type) ? kCatalogue[type].scriptName : nullptr;
}

UINT GetControlShapeTypeStringId(int type)
{
    return IsControlShapeType(type) ? kCatalogue[type].stringId : 0;
}

std::wstring GetControlShapeTypeName(int type)
{
    if (!IsControlShapeType(type))
        return {};
    // A null text becomes an empty name, as does a type out of range.
    const MCHAR* text = GetString(kCatalogue[type].stringId);
    return text ? std::wstring(text) : std::wstring();
}

std::vector<ControlShapeTypeEntry> GetSortedControlShapeTypes()
{
    std::vector<ControlShapeTypeEntry> rows;
    std::vector<std::u16string> keys;
    rows.reserve(kControlShapeTypeCount);
    for (int type = 0; type < kControlShapeTypeCount; ++type)
        rows.push_back({type, GetControlShapeTypeName(type)});
    for (const auto& row : rows)
        keys.push_back(ToUtf16(row.name));
    // Sorting moves the rows but not the keys, so keys are looked up by type, which equals the
    // row's position at the start. Comparison is by code unit, without locale rules: "Z" comes
    // before "a". Equal names keep their type order.
    std::stable_sort(rows.begin(), rows.end(), [&keys](const ControlShapeTypeEntry& a, const ControlShapeTypeEntry& b) {
        return keys[static_cast<std::size_t>(a.type)] < keys[static_cast<std::size_t>(b.type)];
    });
    return rows;
}
