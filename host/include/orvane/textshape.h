// The text shape: a spline shape that shows a line of text in a font, at a size.
//
// - Class id TEXT_SHAPE_CLASS_ID, superclass SHAPE_CLASS_ID. Reference 0 is the interpolation block, reference 1
//   block 0 "params" with parameter 0 `size` (world units, default 100, animatable).
// - Text, font name and style flags are reached through GetInterface(I_TEXTOBJECT) as an ITextObject. The stand-in
//   draws each character as its cell (0.6 x size wide, size high, on the XY plane from the origin to +X); a space
//   leaves its cell empty.
// - Text, font and style go with the scene file; changing them is undoable while the hold is on.
#pragma once

#include <orvane/spline.h>

class IParamBlock2;

inline constexpr Class_ID TEXT_SHAPE_CLASS_ID{0x1993, 0};
inline constexpr ULONG I_TEXTOBJECT = 0x1140;
inline constexpr ParamID textshape_size = 0;

// Style flags of a text shape.
inline constexpr DWORD TEXTOBJ_ITALIC = 1u << 1;
inline constexpr DWORD TEXTOBJ_UNDERLINE = 1u << 2;

class ITextObject {
public:
    virtual ~ITextObject() = default;
    // Sets the font and its style flags; TRUE.
    virtual BOOL ChangeFont(const WStr& name, DWORD flags) = 0;
    virtual WStr GetFont() = 0;
    virtual DWORD GetStyle() = 0;
    virtual BOOL ChangeText(const WStr& text) = 0;
    virtual WStr GetString() = 0;
};

class TextShape : public SimpleSpline, public ITextObject {
public:
    explicit TextShape(BOOL loading = FALSE);
    ~TextShape() override;

    IParamBlock2* pblock = nullptr;  // reference 1

    // ---- ITextObject
    BOOL ChangeFont(const WStr& name, DWORD flags) override;
    WStr GetFont() override { return font; }
    DWORD GetStyle() override { return style; }
    BOOL ChangeText(const WStr& text) override;
    WStr GetString() override { return text; }

    // ---- Animatable / references
    void* GetInterface(ULONG id) override;
    using SimpleSpline::GetInterface;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Text"; }
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    Class_ID ClassID() override { return TEXT_SHAPE_CLASS_ID; }
    const MCHAR* GetObjectName() override { return L"Text"; }
    void InitNodeName(MSTR& s) override { s = L"Text"; }
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 || subNum == 1 ? subNum : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int ReferenceSlotIndex(const RefTargetHandle* slot) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- SimpleSpline
    void BuildShape(TimeValue t, BezierShape& ashape) override;

private:
    friend class TextRestore;
    void Changed();
    WStr text;
    WStr font = L"Arial";
    DWORD style = 0;
};

class ClassDesc2;
ClassDesc2* GetTextShapeDesc();
