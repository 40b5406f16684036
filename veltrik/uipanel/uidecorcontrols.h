// The three decorating controls: UIGroup (a titled frame; it holds no references to the controls inside it, so
// moving or deleting it leaves them alone), UILabel (a line of text, its "label") and UIImage (a picture file in
// "image"; the file is reported to the host's asset enumeration, the pixels are loaded by the panel view). None has
// a value or acts on nodes. Model shared with the other controls: uicontrol.h.
#pragma once

#include "uipanel/uicontrol.h"

class UIGroup : public UIControl {
public:
    explicit UIGroup(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UIGROUP_CLASS_ID; }
};

class UILabel : public UIControl {
public:
    explicit UILabel(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UILABEL_CLASS_ID; }
};

class UIImage : public UIControl {
public:
    explicit UIImage(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UIIMAGE_CLASS_ID; }
    // With the accessor flag: declares an accessor of the image when it is set, and stops. Otherwise: records the
    // image (when set) as an input asset, then walks the references. Skipped when the check-work-flag bit is given
    // and this control's work flag is set.
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;
};
