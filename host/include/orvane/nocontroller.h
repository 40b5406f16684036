// The track of an animatable parameter that has no controller: what IParamBlock2::SubAnim answers for such an
// entry (the host's "No Controller" track: superclass CTRL_USERTYPE_CLASS_ID, class NO_CONTROLLER_CLASS_ID), so that
// walks over the tracks (saving and applying animation, track-view picks) see every animatable parameter, keyed or
// not. It is no controller: it holds no value and no keys; the value stays in the block, read and written through
// the block and the sub-animatable number. The block owns one per sub-animatable number, made on first use and kept
// while the block lives (assigning a controller and removing it again gives back the same track); when the block
// goes, a track that a script still holds is flagged deleted and goes when it is let go.
#pragma once

#include <orvane/ids.h>
#include <orvane/ref.h>

inline constexpr Class_ID NO_CONTROLLER_CLASS_ID(0xEFFFFFFF, 0);

class NoControllerTrack : public ReferenceTarget {
public:
    void GetClassName(WStr& s) override { s = L"No Controller"; }
    Class_ID ClassID() override { return NO_CONTROLLER_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_USERTYPE_CLASS_ID; }
    BOOL CanCopyAnim() override { return FALSE; }
    int NumRefs() override { return 0; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// True for the track of a parameter without controller.
inline bool IsNoControllerTrack(Animatable* a) {
    return a && a->SuperClassID() == CTRL_USERTYPE_CLASS_ID && a->ClassID() == NO_CONTROLLER_CLASS_ID;
}
