// Motion import: brings the motion of an outside file onto the rigs of the current selection.
//
// The file is loaded into temporary scene nodes (by its extension, any case: "zorvex" an interchange file with the
// preset chosen by the caller, "strydon" a two-legged-character motion file, "clp" a character-toolkit clip), the
// active skeleton map is set for the loaded skeleton, its required bones are checked (the missing-nodes dialog may
// stop the import), the motion is captured with the animation manager and applied to the selected rigs through the
// identity map, and the temporary nodes are deleted. An import opens no undo step and clears the host's undo
// history when it deleted the temporary nodes: nothing done before an import can be undone after it.
//
// Every entry reports failure as such: an unknown extension, a file that cannot be read or is damaged, a Cancel at
// the missing-nodes dialog, a missing-nodes question nobody answered (no GUI, no queued answer), or an apply the
// animation manager refused all answer false, and GetImportError says why; only the user's Cancel counts as
// cancelled (ImportWasCancelled). The script interface answers the same true or false and prints the reason; it
// raises no error. Redraw, command-panel editing, the cursor and the prompt line are restored on every path. UI
// thread only.
#pragma once

#include <orvane/base.h>
#include <orvane/node.h>

#include <string>

class AnimProperty;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace Veltrik {

// The options kept in the host ini file (section "Veltrik").
struct ImportOptions {
    int skeletonType = 3;  // "ImportSkeletonType"
    int startFrame = 0;    // "ImportStartFrame"
    bool relativePos = false;  // "ImportRelativePos"
    bool bake = false;         // "ImportBakeAnimation"
    int filterIndex = 1;       // "ImportFilterIndex", at least 1
};
ImportOptions ReadImportOptions();
void WriteImportOptions(const ImportOptions& options);

// The import state the entry points set before every import.
int GetImportSkeletonType();
TimeValue GetImportStartTime();

// Script entry. For an interchange file skeleton must be a preset 0 to 7: without one the call fails and nothing is
// loaded. The flags are 0x2000000 for relativePos and 0x8000000 for bake.
bool ImportAnimation(const std::wstring& fileName, int skeleton = -1, int startFrame = 0, bool relativePos = false,
                     bool bake = false);
// Asks for a file and the options (host file dialog, then the options as stored or as the panel set them), then
// imports it. False when cancelled or when the import fails.
bool ImportAnimationDlg();
// The import itself (see above).
bool ImportAnimationFile(const std::wstring& fileName, DWORD flags);
// Why the last import failed ("" after a success), and whether it failed by the user's Cancel.
const std::wstring& GetImportError();
bool ImportWasCancelled();

// The loaders: read the file into new scene nodes appended to nodes. False (with GetImportError set) when the file
// cannot be loaded; nodes already made are still in nodes so that the caller deletes them.
// - LoadInterchangeFile sets the interchange importer's settings by script (Mode "create", Skin false,
//   BakeAnimationLayers true), imports through the core interface and collects the nodes that were not marked.
// - LoadStrydonFile makes a two-legged figure (CreateNewStrydon: height 100, one neck link, four spine links, three
//   leg links, five fingers of three links, one toe), names its root "Strydon" (all nodes follow), collects its
//   node table and loads the file onto it.
// - LoadMorvikClip makes the character toolkit's parent helper on a node "Morvik", loads the toolkit's rig file
//   (MorvikRigFilePath), names the rig "Morvik", sets its marker size 0.42, loads the clip by the toolkit's script
//   call (the path quoted, the call's answer checked), sets motion mode 1 and takes the toolkit's node table (the
//   helper's node and the rig's), also when a step fails.
bool LoadInterchangeFile(const std::wstring& fileName, INodeTab& nodes);
bool LoadStrydonFile(const std::wstring& fileName, INodeTab& nodes);
bool LoadMorvikClip(const std::wstring& fileName, INodeTab& nodes);
// The character toolkit's rig file of the clip loader (application folder, Plugins/Veltrik/morvik.rig), written
// again by WriteMorvikRigFile when it is missing: the toolkit's rig of the bones the Morvik table names, without
// the rig's name ("Pelvis" ... "RToe1"), as a BVH hierarchy. False when the file cannot be written.
std::wstring MorvikRigFilePath();
bool WriteMorvikRigFile(const std::wstring& path);

// Marking of the nodes that existed before a load: the marker goes on every node below the scene root (not the
// root), depth first; GetNewNodes takes it off again and appends every node that did not carry it.
AnimProperty* GetImportMarker();
void FlagExistingNodes(AnimProperty* marker);
void GetNewNodes(INodeTab& nodes, AnimProperty* marker);

// The options panel of the open dialog: "Skeleton Type:" with the 8 presets, "Start Frame:", "Relative to current
// position", "Bake Animation". The preset combo (and its label) is enabled only for the interchange filter (1).
class ImportOptionsPanel {
public:
    explicit ImportOptionsPanel(QWidget* parent = nullptr);
    ~ImportOptionsPanel();
    QWidget* Widget() const { return widget; }
    // Reads the stored options into the controls.
    void OnInit(int filterIndex);
    // The file type of the dialog changed.
    void OnTypeChange(int filterIndex);
    // A file was accepted: stores the options (and the filter) and answers them.
    ImportOptions OnFileOk(int filterIndex);

    QComboBox* skeletonType = nullptr;
    QLabel* skeletonTypeLabel = nullptr;
    QSpinBox* startFrame = nullptr;
    QCheckBox* relativePos = nullptr;
    QCheckBox* bake = nullptr;

private:
    void EnableSkeletonType(int filterIndex, int keep);
    QWidget* widget = nullptr;
    int storedPreset = 3;
};

}  // namespace Veltrik
