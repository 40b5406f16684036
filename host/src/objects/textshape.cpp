// The text shape: descriptor, block, text/font/style with undo and scene chunks, and the character cells it draws.
#include <orvane/textshape.h>

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>

namespace {

// Turns a string into a spline shape in which each character other than a space is a closed
// rectangle in a cell of fixed width. The size lives in a parameter block, while text, font and
// style are plain members and so need their own undo record, chunks and copying in Clone. Edits
// arrive through ChangeText and ChangeFont, and block changes through NotifyRefChanged. Both
// routes set ivalid to NEVER and drop the geometry cache, and BuildShape works out ivalid again as
// it builds.
constexpr USHORT kTextChunk = 0x0200;
constexpr USHORT kFontChunk = 0x0210;
constexpr USHORT kStyleChunk = 0x0220;

class TextShapeClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL loading) override { return new TextShape(loading); }
    const MCHAR* ClassName() override { return L"Text"; }
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    Class_ID ClassID() override { return TEXT_SHAPE_CLASS_ID; }
    const MCHAR* Category() override { return L"Splines"; }
    const MCHAR* InternalName() override { return L"Text"; }
};

ClassDesc* GetTextShapeDescBase() { return GetTextShapeDesc(); }
OrvaneSDK::HostClassRegistration gRegisterTextShape(&GetTextShapeDescBase);

// Reference number 1 must agree with the index that SubAnim, the reference methods and Clone use
// for pblock; other indexes belong to SimpleSpline.
ParamBlockDesc2 textShapePB(
    PBBuilder(0, L"params", 0, GetTextShapeDesc(), P_AUTO_CONSTRUCT)
        .RefNo(1)
        .Param(textshape_size, L"size", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(100.0f).Range(0.0f, 1e30f));

}  // namespace

// Puts text, font and style back as they were.
class TextRestore : public RestoreObj {
public:
    // Copies the present state, so the record has to be made before the members are assigned.
    TextRestore(TextShape* shape) : shape(shape), text(shape->text), font(shape->font), style(shape->style) {}
    void Restore(int) override { Swap(); }
    void Redo() override { Swap(); }

private:
    void Swap()
    {
        // Swapping lets one routine serve both directions. After a change from "A" to "B" the
        // record holds "A"; undo gives "A" to the shape and keeps "B", and redo swaps them back.
        std::swap(shape->text, text);
        std::swap(shape->font, font);
        std::swap(shape->style, style);
        shape->Changed();
    }
    TextShape* shape;
    WStr text, font;
    DWORD style;
};

ClassDesc2* GetTextShapeDesc()
{
    static TextShapeClassDesc desc;
    return &desc;
}

TextShape::TextShape(BOOL loading)
{
    if (!loading) {
        ReadyInterpParameterBlock();
        GetTextShapeDesc()->MakeAutoParamBlocks(this);
    }
}

// References are released while this is still a TextShape. In the base destructor, virtual calls
// would no longer reach the overrides that know about slot 1.
TextShape::~TextShape() { DeleteAllRefsFromMe(); }

void TextShape::Changed()
{
    // The caches are made stale before dependents hear of the change, as one of them may evaluate
    // the shape during the notification.
    ivalid = NEVER;
    InvalidateGeomCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

BOOL TextShape::ChangeFont(const WStr& name, DWORD flags)
{
    // Setting the same font and style succeeds without an undo record or a notification.
    if (name == font && flags == style)
        return TRUE;
    if (theHold.Holding())
        theHold.Put(new TextRestore(this));
    font = name;
    style = flags;
    Changed();
    return TRUE;
}

BOOL TextShape::ChangeText(const WStr& t)
{
    if (t == text)
        return TRUE;
    if (theHold.Holding())
        theHold.Put(new TextRestore(this));
    text = t;
    Changed();
    return TRUE;
}

void* TextShape::GetInterface(ULONG id)
{
    // The cast comes before the conversion to void*: a base class may sit at another address
    // within the object, and the caller will read the pointer as an ITextObject.
    if (id == I_TEXTOBJECT)
        return static_cast<ITextObject*>(this);
    return SimpleSpline::GetInterface(id);
}

Animatable* TextShape::SubAnim(int i) { return i == 1 ? pblock : SimpleSpline::SubAnim(i); }

WStr TextShape::SubAnimName(int i) { return i == 1 ? WStr(L"Parameters") : SimpleSpline::SubAnimName(i); }

RefTargetHandle TextShape::GetReference(int i) { return i == 1 ? pblock : SimpleSpline::GetReference(i); }

void TextShape::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 1)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
    else
        SimpleSpline::SetReference(i, rtarg);
}

int TextShape::ReferenceSlotIndex(const RefTargetHandle* slot)
{
    // Compares the address of the slot and not what it holds, so it also works while pblock is
    // null.
    if (slot == reinterpret_cast<const RefTargetHandle*>(&pblock))
        return 1;
    return SimpleSpline::ReferenceSlotIndex(slot);
}

RefResult TextShape::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                      RefMessage message, BOOL propagate)
{
    // The test of hTarget keeps a message without a target from matching an absent block.
    if (message == REFMSG_CHANGE && hTarget && hTarget == pblock) {
        ivalid = NEVER;
        InvalidateGeomCache();
    }
    return SimpleSpline::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
}

void TextShape::BuildShape(TimeValue t, BezierShape& ashape)
{
    // Starts at FOREVER and is narrowed by the size, steps and optimize reads, so it ends as the
    // span over which the built shape holds.
    ivalid = FOREVER;
    float size = 100.0f;
    if (pblock)
        pblock->GetValue(textshape_size, t, size, ivalid);
    ashape.NewShape();
    const float w = 0.6f * size;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L' ')
            continue;
        // The position comes from the index in the string, so a skipped space still leaves its
        // gap. At size 100 a cell is 60 wide with a margin of 3 each side: "A B" gives rectangles
        // from 3 to 57 and from 123 to 177.
        const float x0 = w * static_cast<float>(i) + 0.05f * w, x1 = w * static_cast<float>(i + 1) - 0.05f * w;
        Spline3D* s = ashape.NewSpline();
        const Point3 corners[4] = {{x0, 0, 0}, {x1, 0, 0}, {x1, size, 0}, {x0, size, 0}};
        for (const Point3& c : corners)
            s->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, c, c, c));
        s->SetClosed();
        s->ComputeBezPoints();
    }
    ashape.steps = GetInterpSteps(t, &ivalid);
    ashape.optimize = GetInterpOptimize(t, &ivalid);
    ashape.UpdateSels();
    ashape.InvalidateGeomCache();
}

IOResult TextShape::Save(ISave* isave)
{
    IOResult r = SimpleSpline::Save(isave);
    if (r != IO_OK)
        return r;
    isave->BeginChunk(kTextChunk);
    // The result is checked after EndChunk, so a failed write does not leave the chunk open.
    r = isave->WriteWString(text.c_str());
    isave->EndChunk();
    if (r != IO_OK)
        return r;
    isave->BeginChunk(kFontChunk);
    r = isave->WriteWString(font.c_str());
    isave->EndChunk();
    if (r != IO_OK)
        return r;
    ULONG nb = 0;
    isave->BeginChunk(kStyleChunk);
    r = isave->Write(&style, sizeof(style), &nb);
    isave->EndChunk();
    return r;
}

IOResult TextShape::Load(ILoad* iload)
{
    IOResult r = SimpleSpline::Load(iload);
    if (r != IO_OK)
        return r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        IOResult cr = IO_OK;
        ULONG nb = 0;
        switch (iload->CurChunkID()) {
        case kTextChunk: cr = iload->ReadWStringChunk(text); break;
        case kFontChunk: cr = iload->ReadWStringChunk(font); break;
        case kStyleChunk:
            cr = iload->Read(&style, sizeof(style), &nb);
            // A short read would leave the style partly filled, so it counts as an error.
            if (cr == IO_OK && nb != sizeof(style))
                cr = IO_ERROR;
            break;
        default: break;
        }
        // Also steps past chunks with an unknown id, and runs before an error is returned.
        iload->CloseChunk();
        if (cr != IO_OK)
            return cr;
    }
    // The members were filled directly, without Changed, so the validity must be reset here.
    ivalid = NEVER;
    return r == IO_END ? IO_OK : r;
}

RefTargetHandle TextShape::Clone(RemapDir& remap)
{
    // TRUE keeps the constructor from making default blocks that the cloned ones would replace at
    // once.
    auto* clone = new TextShape(TRUE);
    SimpleSplineClone(clone, remap);
    clone->ReplaceReference(1, remap.CloneRef(pblock));
    clone->text = text;
    clone->font = font;
    clone->style = style;
    BaseClone(this, clone, remap);
    return clone;
}
