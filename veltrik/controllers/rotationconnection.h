// RotationConnection: a rotation track wired to another rotation track (see positionconnection.h for the shared
// behaviour). With use_weight on, each XYZ Euler angle of the source rotation is multiplied by its axis weight.
#pragma once

#include "controllers/positionconnection.h"

class RotationConnection : public VectorConnection {
public:
    explicit RotationConnection(BOOL loading = FALSE);

    // The class id repeats under the transform-controller superclass (the IK/FK chain): always compare both.
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return ROTATIONCONNECTION_CLASS_ID; }

    SClass_ID SourceSuperClass() override { return CTRL_ROTATION_CLASS_ID; }
    bool AcceptsController(SClass_ID sclass) override { return sclass == CTRL_ROTATION_CLASS_ID; }
    TrackViewFilter& Filter() override { return VectorConnectionFilter(CTRL_ROTATION_CLASS_ID); }
    UINT WrongControllerString() override { return 817; }
    UINT WrongSubAnimString() override { return 818; }
    UINT UndoLabelString() override { return 815; }
    UINT ClassNameString() override { return 813; }
    ClassDesc2* Descriptor() override;
    VectorConnection* MakeEmpty() override { return new RotationConnection(FALSE); }

    void UnboundValue(VectorValue& v) override;
    void ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid) override;
    void Weigh(TimeValue t, VectorValue& v, Interval& valid) override;
    void Output(const VectorValue& v, void* val, GetSetMethod method) override;
    void WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method) override;
    void* Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method) override;
};
