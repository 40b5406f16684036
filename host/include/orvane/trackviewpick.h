// The track-view pick dialog: the scene's animatable tree in a Qt dialog, filtered by a TrackViewFilter.
//
// Interface::TrackViewPickDlg answers from the queue (OrvaneSDK::QueueTrackViewPick) first and then from the
// chooser the host set (trackview.h). InstallTrackViewPickDialog sets a chooser that shows QTrackViewPickDialog
// when the host UI service is in GUI mode and answers cancel otherwise, so that scripts and tests answer through
// the queue.
//
// The tree: "World" (the root node) with the scene's nodes in their hierarchy, each node with its
// sub-animatables (and theirs); then "Global Tracks" (the track-view root) when it has items. A track is offered
// (selectable) when the filter's proc(anim, client, subNum) accepts it (every track without a filter); tracks that
// are not offered are still listed when something below them is. Empty sub-animatable slots are not listed.
#pragma once

#include <orvane/trackview.h>

#include <QDialog>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;

namespace OrvaneSDK {

// One row of the tree.
struct TrackViewEntry {
    Animatable* anim = nullptr;    // the track
    Animatable* client = nullptr;  // the animatable it hangs under (null for the tree's roots)
    int subNum = -1;               // its sub-animatable number in client (-1 for nodes and roots)
    int depth = 0;
    WStr name;
    bool offered = false;          // the filter accepts it
};

// The tree the dialog shows for filter, in display order (depth-first), pruned to the offered tracks and their
// ancestors. Cycles and very deep trees are cut.
std::vector<TrackViewEntry> CollectTrackViewEntries(TrackViewFilter* filter);

class QTrackViewPickDialog : public QDialog {
    Q_OBJECT

public:
    explicit QTrackViewPickDialog(TrackViewFilter* filter, QWidget* parent = nullptr);
    ~QTrackViewPickDialog() override;

    // The entries shown, in row order (as CollectTrackViewEntries gives them).
    const std::vector<TrackViewEntry>& Entries() const { return entries; }
    QTreeWidget* Tree() const { return tree; }
    // Selects the row of the entry (index into Entries()); false for an entry that is not offered.
    bool SelectEntry(int index);
    // Selects the first offered row whose track is anim / that is sub-animatable subNum of client.
    bool SelectTrack(Animatable* anim);
    bool SelectTrack(Animatable* client, int subNum);
    // The selected offered track as a pick; false when nothing offered is selected.
    bool GetPick(TrackViewPick& pick) const;

private:
    void UpdateOk();
    std::vector<TrackViewEntry> entries;
    std::vector<QTreeWidgetItem*> items;
    QTreeWidget* tree = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

// Sets the host's track-view pick chooser to the dialog (GUI mode) / cancel (otherwise).
void InstallTrackViewPickDialog();

}  // namespace OrvaneSDK
