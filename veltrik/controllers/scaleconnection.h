// ScaleConnection: a scale track wired to another scale track (see positionconnection.h for the shared
// behaviour). With use_weight on, each factor blends from 1 toward the source's: (s - 1) x w + 1.
#pragma once

#include "controllers/positionconnection.h"

class ScaleConnection : public VectorConnection {
public:
    explicit ScaleConnection(BOOL loading = FALSE);

    SClass_ID SuperClassID() override { return CTRL_SCALE_CLASS_ID; }
    Class_ID ClassID() override { return SCALECONNECTION_CLASS_ID; }

    SClass_ID SourceSuperClass() override { return CTRL_SCALE_CLASS_ID; }
    bool AcceptsController(SClass_ID sclass) override { return sclass == CTRL_SCALE_CLASS_ID; }
    TrackViewFilter& Filter() override { return VectorConnectionFilter(CTRL_SCALE_CLASS_ID); }
    UINT WrongControllerString() override { return 819; }
    UINT WrongSubAnimString() override { return 820; }
    UINT UndoLabelString() override { return 816; }
    UINT ClassNameString() override { return 814; }
    ClassDesc2* Descriptor() override;
    VectorConnection* MakeEmpty() override { return new ScaleConnection(FALSE); }

    void UnboundValue(VectorValue& v) override;
    void ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid) override;
    void Weigh(TimeValue t, VectorValue& v, Interval& valid) override;
    void Output(const VectorValue& v, void* val, GetSetMethod method) override;
    void WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method) override;
    void* Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method) override;
};
