// The rollups of the static controllers: plain Qt widgets with host spin boxes.
//
// - StaticFloatRollup (form StaticFloatRollout): "spinVal", shown under the owner's dimension when it has one.
// - StaticPositionRollup, StaticRotationRollup, StaticScaleRollup (form StaticVectorRollout): "spinX", "spinY",
//   "spinZ" for the position, the XYZ Euler angles in degrees, the scale factors in percent.
// - StaticTransformRollup (form StaticTransformRollout): position, rotation and scale in nine spin boxes.
//
// A typed value is one undo step "Parameter Change"; a spinner drag is one step, and a cancelled drag none. While a
// rollup refreshes itself its spin boxes' signals are blocked, so nothing is written back.
#pragma once

#include <QWidget>

class StaticRollupOwner;
class StaticFloat;
class StaticPosition;
class StaticRotation;
class StaticScale;
class StaticTransform;

namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
}

namespace Ui {
class StaticFloatRollout;
class StaticVectorRollout;
class StaticTransformRollout;
}  // namespace Ui

class StaticRollupBase : public QWidget {
    Q_OBJECT

public:
    StaticRollupBase(StaticRollupOwner* owner, QWidget* parent);
    ~StaticRollupBase() override;

    // Shows the controller's value (signals blocked).
    virtual void UpdateUI() = 0;
    // The controller is going: the rollup shows nothing more and writes nothing.
    void ControllerGone();
    bool HasController() const { return owner != nullptr; }

public slots:
    // A spinner drag is one hold: begun when the drag starts, accepted when it ends, cancelled when the user
    // cancels it.
    void OnSpinBoxInteractiveChanged(bool interactive, bool userCancelled);

protected:
    // One edit from a spin box: its own undo step unless a drag (or another hold) is running.
    template <class Apply>
    void Edit(OrvaneSDK::QorvaneDoubleSpinBox* spin, Apply apply);
    void ConnectSpinBox(OrvaneSDK::QorvaneDoubleSpinBox* spin);
    virtual void DropController() = 0;

    bool updating = false;

private:
    StaticRollupOwner* owner;
    bool dragHold = false;  // this rollup began the hold of the running drag
};

class StaticFloatRollup : public StaticRollupBase {
    Q_OBJECT

public:
    StaticFloatRollup(StaticFloat* controller, QWidget* parent = nullptr);
    ~StaticFloatRollup() override;
    void UpdateUI() override;
    OrvaneSDK::QorvaneDoubleSpinBox* Spinner() const;

public slots:
    void OnSpinValChanged(double v);

protected:
    void DropController() override { ctrl = nullptr; }

private:
    Ui::StaticFloatRollout* ui;
    StaticFloat* ctrl;
};

// The three-spinner rollup of the vector controllers.
class StaticVectorRollup : public StaticRollupBase {
    Q_OBJECT

public:
    StaticVectorRollup(StaticRollupOwner* owner, QWidget* parent);
    ~StaticVectorRollup() override;
    void UpdateUI() override;
    OrvaneSDK::QorvaneDoubleSpinBox* Spinner(int axis) const;

public slots:
    void OnSpinXChanged(double v);
    void OnSpinYChanged(double v);
    void OnSpinZChanged(double v);

protected:
    // The three numbers shown; false without a controller.
    virtual bool Shown(double out[3]) = 0;
    // Stores a new value built from the current one with component axis = v (as shown).
    virtual void SetComponent(int axis, double v) = 0;
    void Changed(int axis, double v);

    Ui::StaticVectorRollout* ui;
};

class StaticPositionRollup : public StaticVectorRollup {
    Q_OBJECT

public:
    StaticPositionRollup(StaticPosition* controller, QWidget* parent = nullptr);

protected:
    bool Shown(double out[3]) override;
    void SetComponent(int axis, double v) override;
    void DropController() override { ctrl = nullptr; }

private:
    StaticPosition* ctrl;
};

class StaticRotationRollup : public StaticVectorRollup {
    Q_OBJECT

public:
    StaticRotationRollup(StaticRotation* controller, QWidget* parent = nullptr);

protected:
    bool Shown(double out[3]) override;
    void SetComponent(int axis, double v) override;
    void DropController() override { ctrl = nullptr; }

private:
    StaticRotation* ctrl;
};

class StaticScaleRollup : public StaticVectorRollup {
    Q_OBJECT

public:
    StaticScaleRollup(StaticScale* controller, QWidget* parent = nullptr);

protected:
    bool Shown(double out[3]) override;
    void SetComponent(int axis, double v) override;
    void DropController() override { ctrl = nullptr; }

private:
    StaticScale* ctrl;
};

class StaticTransformRollup : public StaticRollupBase {
    Q_OBJECT

public:
    StaticTransformRollup(StaticTransform* controller, QWidget* parent = nullptr);
    ~StaticTransformRollup() override;
    void UpdateUI() override;
    // Spinners 0-2 position, 3-5 rotation, 6-8 scale.
    OrvaneSDK::QorvaneDoubleSpinBox* Spinner(int index) const;

public slots:
    void OnPosXChanged(double v);
    void OnPosYChanged(double v);
    void OnPosZChanged(double v);
    void OnRotXChanged(double v);
    void OnRotYChanged(double v);
    void OnRotZChanged(double v);
    void OnScaleXChanged(double v);
    void OnScaleYChanged(double v);
    void OnScaleZChanged(double v);

protected:
    void DropController() override { ctrl = nullptr; }

private:
    void Changed(int index, double v);

    Ui::StaticTransformRollout* ui;
    StaticTransform* ctrl;
};
