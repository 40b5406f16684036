// Asset tracking of the files a scene uses (bitmaps and others): the asset reference objects keep, the accessor
// through which the host relinks one, the enumeration callback that objects report their files to, and the path
// manager that records input assets.
//
// An asset is identified by its file path; the empty path is the null asset. Objects report their files from
// Animatable::EnumAuxFiles: with FILE_ENUM_ACCESSOR_INTERFACE they declare an IAssetAccessor (so the host can read
// and replace the reference), otherwise they hand the asset to IPathConfigMgr::RecordInputAsset. With
// FILE_ENUM_CHECK_AWORK1 an object whose A_WORK1 flag is set has already been visited and reports nothing.
#pragma once

#include <orvane/base.h>

#include <utility>

namespace OrvaneSDK::AssetManagement {

enum AssetType { kOtherAsset = 0, kBitmapAsset = 1 };

class AssetUser {
public:
    AssetUser() = default;
    explicit AssetUser(WStr file, AssetType type = kBitmapAsset) : path(std::move(file)), kind(type) {}
    const WStr& GetFileName() const { return path; }
    AssetType GetType() const { return kind; }
    // The null asset has no file.
    bool IsNull() const { return path.empty(); }
    bool operator==(const AssetUser& o) const { return path == o.path && kind == o.kind; }

private:
    WStr path;
    AssetType kind = kOtherAsset;
};

}  // namespace OrvaneSDK::AssetManagement

inline constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 0x800;
inline constexpr DWORD FILE_ENUM_ACCESSOR_INTERFACE = 0x4000;

// How the host reads and replaces one asset reference of an object.
class IAssetAccessor {
public:
    virtual ~IAssetAccessor() = default;
    virtual OrvaneSDK::AssetManagement::AssetUser GetAsset() const = 0;
    virtual bool SetAsset(const OrvaneSDK::AssetManagement::AssetUser& asset) = 0;
    virtual OrvaneSDK::AssetManagement::AssetType GetAssetType() const = 0;
    virtual bool IsInputAsset() const { return true; }
};

// What EnumAuxFiles reports to.
class AssetEnumCallback {
public:
    virtual ~AssetEnumCallback() = default;
    virtual void RecordAsset(const OrvaneSDK::AssetManagement::AssetUser& asset) = 0;
    // An accessor declared during an accessor enumeration; valid only for the call.
    virtual void DeclareAsset(IAssetAccessor& accessor) {}
};

// Records the files a scene reads.
class IPathConfigMgr {
public:
    static IPathConfigMgr* GetPathConfigMgr()
    {
        static IPathConfigMgr mgr;
        return &mgr;
    }
    // Hands a non-null asset to the callback.
    void RecordInputAsset(const OrvaneSDK::AssetManagement::AssetUser& asset, AssetEnumCallback& cb, DWORD flags)
    {
        if (!asset.IsNull())
            cb.RecordAsset(asset);
    }
};
