// The UIImage class: descriptor, block, the asset accessor of its picture and its asset enumeration.
#include "uipanel/uidecorcontrols.h"

#include "registry.h"

#include <orvane/assets.h>

namespace {

// Keeps the picture as a plain file name in the "image" parameter and wraps that name as a bitmap
// asset whenever the host asks for it. EnumAuxFiles builds a short-lived accessor on the control's
// block, and both of its modes read the name through that accessor, so they agree on what counts
// as set. A new name given to the accessor goes straight back into the parameter.
class UIImageClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIImageClassDesc() : RegistryClassDesc(18) {}
    Animatable* Create(BOOL loading) override { return new UIImage(loading); }
};

// The host's handle on the picture of one image control (the block may be null).
class UIImageAssetAccessor : public IAssetAccessor {
public:
    UIImageAssetAccessor(IParamBlock2* pb, ParamID id) : pblock(pb), paramId(id) {}
    OrvaneSDK::AssetManagement::AssetUser GetAsset() const override
    {
        if (!pblock)
            return {};
        // A null string becomes an empty name, so the asset user is never built from a null
        // pointer.
        const MCHAR* s = pblock->GetStr(paramId, 0, 0);
        return OrvaneSDK::AssetManagement::AssetUser(WStr(s ? s : L""), OrvaneSDK::AssetManagement::kBitmapAsset);
    }
    bool SetAsset(const OrvaneSDK::AssetManagement::AssetUser& asset) override
    {
        if (pblock)
            pblock->SetValue(paramId, 0, asset.GetFileName().c_str(), 0);
        return true;
    }
    OrvaneSDK::AssetManagement::AssetType GetAssetType() const override
    {
        return OrvaneSDK::AssetManagement::kBitmapAsset;
    }

private:
    IParamBlock2* pblock;
    ParamID paramId;
};

}  // namespace

ClassDesc2* GetUIImageDesc()
{
    // Built on the first call, so the block below gets a finished descriptor while static objects
    // are still being initialised.
    static UIImageClassDesc desc;
    return &desc;
}

ClassDesc2* UIImage::Desc() { return GetUIImageDesc(); }

namespace {

ParamBlockDesc2 imagePB(UIControlBlock(GetUIImageDesc(), L"", Point2(200.0f, 200.0f), Color(0.0f, 0.0f, 0.0f))
                            .Param(uic_image, L"image", TYPE_FILENAME, 0, 262).Default(L"").FileTypes(263));

}  // namespace

void UIImage::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags)
{
    // Both conditions are needed: a set work flag alone does not skip the control.
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1))
        return;
    // Without a block the base class walk is skipped too.
    if (!pblock)
        return;
    UIImageAssetAccessor accessor(pblock, uic_image);
    if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
        if (!accessor.GetAsset().IsNull())
            assetEnum.DeclareAsset(accessor);
        return;
    }
    const OrvaneSDK::AssetManagement::AssetUser asset = accessor.GetAsset();
    if (!asset.IsNull())
        IPathConfigMgr::GetPathConfigMgr()->RecordInputAsset(asset, assetEnum, flags);
    UIControl::EnumAuxFiles(assetEnum, flags);
}
