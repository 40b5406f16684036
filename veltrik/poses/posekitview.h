// QPoseKitView: the thumbnail grid of the active pose kit inside the pose kit manager. Each pose is a rounded card
// in the pose's colour with its name over its thumbnail. The view owns the selection (a set of pose indices), shows
// hover feedback, selects by click, modifier click (Shift/Ctrl toggle, Alt removes) and rubber band, and applies a
// pose by dragging its thumbnail: the drag sets the weight ((right - down) / 2 pixels, in percent) and the pose is
// re-applied live inside one host undo hold, accepted as "Apply Pose" on release, cancelled by a right press. The
// cursor wraps at the screen edges so a drag can go on. It reports to its owner through two callbacks.
//
// Sizes are multiplied by the host UI scale factor s: cards 100 x 120, spacing 5, name band 25, thumbnail 90 x 90.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

class PoseKit;

class QPoseKitView : public QWidget {
public:
    explicit QPoseKitView(QWidget* parent = nullptr);

    std::set<int> GetSelectedPoses() const { return selection; }
    void ClearSelection(bool notify);
    void SelectPose(int index, bool select, bool notify);
    void SelectPoses(const std::vector<int>& indices, bool select, bool notify);
    bool IsPoseSelected(int index) const { return selection.count(index) != 0; }
    // Minimum height for the rows, then a repaint.
    void UpdateLayout();
    void UpdateMinimumHeight();
    // Card rectangle of the index; the index of the card holding a widget point, or -1.
    QRect GetPoseRect(int index) const;
    QRect GetThumbRect(int index) const;
    QRect GetNameRect(int index) const;
    int GetPoseAt(const QPoint& p) const;
    int GetColumnCount() const;
    int GetRowCount() const;
    // The kit of the node in activePoseKit, or null.
    static PoseKit* GetPoseKit();

    std::function<void()> selectionChanged;
    std::function<void(const QPoint& globalPos, int index)> contextMenuRequested;

    // State, read by tests.
    int hoverIndex = -1;
    bool hoverOnThumb = false;
    bool leftButtonDown = false;
    bool rubberBandArmed = false;
    bool rubberBandActive = false;
    bool dragging = false;
    bool dragMoved = false;
    int dragIndex = -1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Notify();
    void EndDrag();
    float DragWeight(const QPoint& p) const;
    void WrapCursor(const QPoint& global);

    std::set<int> selection;
    QPoint pressPos, currentPos;
    QPoint dragStart, dragStartGlobal;
    QPoint wrapShift;  // how far the last cursor wrap moved the cursor
};
