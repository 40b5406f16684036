// Identity of classes and interfaces: Class_ID, SClass_ID, Interface_ID and the superclass ids of the host.
// A class is always named by its superclass id and its class id together: the same class id may belong to
// different classes under different superclasses.
#pragma once

#include <orvane/base.h>

#include <cstddef>
#include <functional>

using SClass_ID = ULONG;

// Two 32-bit words naming a class. The default value is (0xFFFFFFFF, 0xFFFFFFFF), which names no class.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}

    constexpr ULONG PartA() const { return a; }
    constexpr ULONG PartB() const { return b; }
    void SetPartA(ULONG aa) { a = aa; }
    void SetPartB(ULONG bb) { b = bb; }

    constexpr bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

private:
    ULONG a = 0xFFFFFFFF;
    ULONG b = 0xFFFFFFFF;
};

// Two 32-bit words naming a published interface.
class Interface_ID {
public:
    constexpr Interface_ID() : a(0xFFFFFFFF), b(0xFFFFFFFF) {}
    constexpr Interface_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}

    constexpr ULONG PartA() const { return a; }
    constexpr ULONG PartB() const { return b; }
    void SetPartA(ULONG aa) { a = aa; }
    void SetPartB(ULONG bb) { b = bb; }

    constexpr bool operator==(const Interface_ID& o) const { return a == o.a && b == o.b; }
    constexpr bool operator!=(const Interface_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Interface_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

private:
    ULONG a, b;
};

// A class's full identity: superclass and class id.
struct ClassKey {
    SClass_ID superClass = 0;
    Class_ID classID;
    constexpr bool operator==(const ClassKey& o) const { return superClass == o.superClass && classID == o.classID; }
    constexpr bool operator!=(const ClassKey& o) const { return !(*this == o); }
    constexpr bool operator<(const ClassKey& o) const {
        return superClass < o.superClass || (superClass == o.superClass && classID < o.classID);
    }
};

template <>
struct std::hash<Class_ID> {
    std::size_t operator()(const Class_ID& c) const noexcept {
        return std::hash<unsigned long long>()((static_cast<unsigned long long>(c.PartA()) << 32) | c.PartB());
    }
};
template <>
struct std::hash<Interface_ID> {
    std::size_t operator()(const Interface_ID& c) const noexcept {
        return std::hash<unsigned long long>()((static_cast<unsigned long long>(c.PartA()) << 32) | c.PartB());
    }
};
template <>
struct std::hash<ClassKey> {
    std::size_t operator()(const ClassKey& k) const noexcept {
        return std::hash<Class_ID>()(k.classID) * 31u + k.superClass;
    }
};

// ---------------------------------------------------------------- superclass ids
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x00000001;       // scene node
inline constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x00000002;    // derived object (modifier stack)
inline constexpr SClass_ID DERIVOB_CLASS_ID = GEN_DERIVOB_CLASS_ID;
inline constexpr SClass_ID WSM_DERIVOB_CLASS_ID = 0x0000000C;    // world-space derived object
inline constexpr SClass_ID XREF_DERIVOB_CLASS_ID = 0x0000000D;   // derived object of an external object
inline constexpr SClass_ID PARAMETER_BLOCK_CLASS_ID = 0x00000008;  // legacy parameter block
inline constexpr SClass_ID BONE_CLASS_ID = 0x00000010;           // bone object
inline constexpr SClass_ID SHAPE_CLASS_ID = 0x00000040;
inline constexpr SClass_ID HELPER_CLASS_ID = 0x00000050;
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x00000060;
inline constexpr SClass_ID SYSTEM_CLASS_ID = GEOMOBJECT_CLASS_ID;
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x00000082;
inline constexpr SClass_ID REF_MAKER_CLASS_ID = 0x00000100;
inline constexpr SClass_ID REF_TARGET_CLASS_ID = 0x00000200;
inline constexpr SClass_ID OSM_CLASS_ID = 0x00000810;            // object-space modifier
inline constexpr SClass_ID WSM_CLASS_ID = 0x00000820;            // world-space modifier
inline constexpr SClass_ID CUST_ATTRIB_CLASS_ID = 0x00001160;
inline constexpr SClass_ID CTRL_SHORT_CLASS_ID = 0x00009001;
inline constexpr SClass_ID CTRL_INTEGER_CLASS_ID = 0x00009002;
inline constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x00009003;
inline constexpr SClass_ID CTRL_POINT2_CLASS_ID = 0x00009004;
inline constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x00009005;
inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x00009008;
inline constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x0000900B;
inline constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x0000900C;
inline constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x0000900D;
inline constexpr SClass_ID CTRL_USERTYPE_CLASS_ID = 0x0000900F;
inline constexpr SClass_ID CTRL_POINT4_CLASS_ID = 0x00009010;

// Superclass filter of NotifyDependents: every dependent, whatever its superclass.
inline constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

// The custom-attribute container that Animatable::AllocCustAttribContainer makes (superclass REF_TARGET_CLASS_ID).
inline constexpr Class_ID CUSTATTRIB_CONTAINER_CLASS_ID{0x4F52564B, 0x43414331};
