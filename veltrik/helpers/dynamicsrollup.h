// The rollup of the dynamics helper: the button "Simulate" over the rows Iterations, Gravity, Stiffness, Damping,
// Velocity, Ang Vel, Bounciness and Friction. The spinners carry the internal names of their parameters, so the
// host binds them; the button sends the user procedure of map 0 its command (id 1514), as the classic dialog did.
#pragma once

#include <orvane/paramblockwidget.h>

#include <memory>

class Dynamics;
class QPushButton;

class DynamicsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    DynamicsRollup();
    ~DynamicsRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    QPushButton* SimulateButton() const { return simulate; }
    Dynamics* Owner() const { return owner; }

public slots:
    // Hands the button's command to the user procedure of map 0 (the object's Simulate without one).
    void OnSimulate();

private:
    QPushButton* simulate = nullptr;
    Dynamics* owner = nullptr;
    std::shared_ptr<ReferenceMaker*> ownerLife;
};
