/*
 * Imports a motion file by loading it as temporary nodes, copying their animation into a buffer
 * and applying that buffer to the rigs the user had selected. ImportAnimation and
 * ImportAnimationDlg set the skeleton type and start time kept at file level, then hand over to
 * ImportAnimationFile, which picks a loader by extension. Loaders return their nodes through a
 * list even when they fail late, because the caller deletes whatever is in it. Failures leave a
 * text in importError, and a user's cancel also sets importCancelled. The options panel at the end
 * edits the stored settings for the dialog route.
 */
#include "animationmanager/import/motionimport.h"

#include "animationmanager/import/missingnodesdlg.h"
#include "animationmanager/import/motionservices.h"
#include "animationmanager/import/skeletonpresets.h"
#include "keyhelpers.h"
#include "settings.h"
#include "stringtable.h"

#include <orvane/animatable.h>
#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/fpvalue.h>
#include <orvane/hostfile.h>
#include <orvane/importer.h>
#include <orvane/morvik.h>
#include <orvane/object.h>
#include <orvane/script.h>
#include <orvane/strydon.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <functional>
#include <cwctype>

namespace Veltrik {

namespace {

constexpr DWORD kImportPropId = 0x3B9A8B41;

// The marker of nodes that existed before a load: owned here, never deleted by a node.
class ImportProp : public AnimProperty {
public:
    BOOL DontDelete() override { return TRUE; }
    DWORD ID() override { return kImportPropId; }
};

// State of the import in progress. The skeleton type must be set before ImportAnimationFile runs,
// which replaces it for the two file kinds that have a fixed type.
int importSkeletonType = SkeletonNone;
TimeValue importStartTime = 0;
std::wstring importError;
bool importCancelled = false;

// Returns false so that a bool function can record the reason and leave in one statement.
bool Fail(const std::wstring& why)
{
    importError = why;
    return false;
}

// Sets the error text as well as the flag, so a caller that looks only at GetImportError still
// finds a reason.
bool Cancelled()
{
    importCancelled = true;
    return Fail(L"The import was cancelled.");
}

std::wstring LowerExtension(const std::wstring& name)
{
    const size_t slash = name.find_last_of(L"/\\");
    // A dot in a folder name does not count: "C:\a.b\walk" has its last dot before the last slash
    // and gives an empty string, while "Walk.ZORVEX" gives "zorvex".
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    std::wstring ext = name.substr(dot + 1);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    return ext;
}

// The wait cursor while it lives (when there is a GUI application).
class WaitCursor {
public:
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            // Qt stacks override cursors, so the destructor may pop one only if this object pushed
            // it.
            on = true;
        }
    }
    ~WaitCursor()
    {
        if (on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on = false;
};

// Visits the nodes below the given one, parents before children, but not the node itself. fn must
// leave its node alive, as the children are read after the call.
void WalkBelow(INode* node, const std::function<void(INode*)>& fn)
{
    if (!node)
        return;
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* c = node->GetChildNode(i);
        if (!c)
            continue;
        fn(c);
        WalkBelow(c, fn);
    }
}

int ReadInt(const wchar_t* key, int fallback)
{
    int v = fallback;
    // The fallback is returned whenever the read fails, whatever the read did to v.
    return ReadIniInt(key, &v) ? v : fallback;
}

}  // namespace

ImportOptions ReadImportOptions()
{
    ImportOptions o;
    o.skeletonType = ReadInt(L"ImportSkeletonType", 3);
    o.startFrame = ReadInt(L"ImportStartFrame", 0);
    o.relativePos = ReadInt(L"ImportRelativePos", 0) != 0;
    o.bake = ReadInt(L"ImportBakeAnimation", 0) != 0;
    // Filter indexes count from 1, so a stored 0 or negative value is raised to 1.
    o.filterIndex = std::max(1, ReadInt(L"ImportFilterIndex", 1));
    return o;
}

void WriteImportOptions(const ImportOptions& o)
{
    WriteIniInt(L"ImportSkeletonType", o.skeletonType);
    WriteIniInt(L"ImportStartFrame", o.startFrame);
    WriteIniInt(L"ImportRelativePos", o.relativePos ? 1 : 0);
    WriteIniInt(L"ImportBakeAnimation", o.bake ? 1 : 0);
    WriteIniInt(L"ImportFilterIndex", o.filterIndex);
}

int GetImportSkeletonType() { return importSkeletonType; }
TimeValue GetImportStartTime() { return importStartTime; }
const std::wstring& GetImportError() { return importError; }
bool ImportWasCancelled() { return importCancelled; }

// One static object serves every import: the marking and the later removal must use the same
// pointer to find each other's entries.
AnimProperty* GetImportMarker()
{
    static ImportProp marker;
    return &marker;
}

void FlagExistingNodes(AnimProperty* marker)
{
    Interface* ip = GetCOREInterface();
    if (!ip || !marker)
        return;
    WalkBelow(ip->GetRootNode(), [&](INode* n) { AppendAnimProperty(n, marker); });
}

// Collects and cleans in one walk: a node from which the marker could be removed was there before
// the load and is left out, the others are appended unless already listed. With a null marker
// nothing counts as old, so every node below the root is collected.
void GetNewNodes(INodeTab& nodes, AnimProperty* marker)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    WalkBelow(ip->GetRootNode(), [&](INode* n) {
        if (marker && RemoveAnimProperty(n, marker))
            return;
        for (INode* m : nodes)
            if (m == n)
                return;
        nodes.Append(n);
    });
}

bool LoadInterchangeFile(const std::wstring& fileName, INodeTab& nodes)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"No host to import into.");
    AnimProperty* marker = GetImportMarker();
    // Has to come before the import, since being unmarked is what tells a new node from an old
    // one.
    FlagExistingNodes(marker);
    // The interchange importer makes new nodes of the skeleton only, with its animation layers baked into one.
    std::wstring settings = L"ZorvexImporterSetParam \"Mode\" \"create\"";
    settings += L"\nZorvexImporterSetParam \"Skin\" false";
    settings += L"\nZorvexImporterSetParam \"BakeAnimationLayers\" true";
    if (!ExecuteOrvaneScriptScript(settings.c_str(), false)) {
        // Called on the failure path too, otherwise the scene's own nodes would keep their
        // markers.
        GetNewNodes(nodes, marker);
        return Fail(L"The interchange importer's settings could not be made.");
    }
    const bool ok = ip->ImportFromFile(fileName.c_str(), TRUE) != FALSE;
    // Runs before the result is looked at, so nodes left by a failed import are also handed back
    // for deletion.
    GetNewNodes(nodes, marker);
    if (!ok) {
        const std::wstring& why = OrvaneSDK::GetLastMotionImportError();
        return Fail(why.empty() ? L"The file could not be imported: " + fileName : why);
    }
    return true;
}

bool LoadStrydonFile(const std::wstring& fileName, INodeTab& nodes)
{
    // A figure of one neck link, four spine links, three leg links, five fingers of three links and one toe.
    std::unique_ptr<OrvaneSDK::StrydonFigure> figure = OrvaneSDK::CreateNewStrydon(
        100.0f, 0.0f, Point3(0, 0, 0), 1, 1, 1, 4, 3, 0, 0, 0, 5, 3, 1, 1, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!figure)
        return Fail(L"The two-legged figure could not be made: " + OrvaneSDK::GetStrydonError());
    // Its nodes are then named as the Strydon table expects: "Strydon", "Strydon Pelvis" ...
    figure->SetRootName(L"Strydon", true);
    // Empty slots are skipped and a node that turns up in several slots is taken once. The list is
    // filled before the motion is loaded, so a failed load still gives the caller the figure to
    // delete.
    for (int kind = 0; kind < figure->NodeKindCount(); ++kind)
        for (int link = 0; link < figure->LinksPerKind(); ++link)
            if (INode* n = figure->GetNode(kind, link))
                if (std::find(nodes.begin(), nodes.end(), n) == nodes.end())
                    nodes.Append(n);
    if (nodes.Count() == 0)
        return Fail(L"The two-legged figure has no nodes.");
    std::wstring why;
    if (!figure->LoadMotion(fileName, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, &why))
        return Fail(why);
    return true;
}

// Builds a temporary rig and plays the clip on it. The order matters: the helper needs a node
// before its handle can be used in the script, and the rig is loaded, named and sized before the
// clip is read.
bool LoadMorvikClip(const std::wstring& fileName, INodeTab& nodes)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"No host to import into.");
    auto* helper = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, MORVIK_PARENT_CLASS_ID));
    if (!helper)
        return Fail(L"The character toolkit is not available.");
    INode* parent = ip->CreateObjectNode(helper);
    if (!parent) {
        // No node holds the helper yet, so it is deleted here; from the next step on the node list
        // carries the cleanup.
        helper->DeleteThis();
        return Fail(L"The character toolkit's node could not be made.");
    }
    parent->SetName(L"Morvik");
    // A plain rotation at the origin, without scale or mirroring: the third row (1, 0, 0) is the
    // cross product of the first two.
    parent->SetNodeTM(0, Matrix3(Point3(0, 0, 1), Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 0)));
    // Listed at once, so that the return for a missing interface below still hands the node back.
    // Later returns replace the list with the toolkit's own.
    nodes.Append(parent);
    auto* toolkit = dynamic_cast<IMorvikParent*>(helper->GetInterface(MORVIK_PARENT_INTERFACE_ID));
    if (!toolkit)
        return Fail(L"The character toolkit's helper has no interface.");
    // Whatever fails from here, every node of the rig is handed back so that the caller deletes it.
    auto failWith = [&](const std::wstring& why) {
        nodes = toolkit->GetRigNodes();
        return Fail(why);
    };
    const std::wstring rigFile = MorvikRigFilePath();
    if (!toolkit->LoadRig(rigFile))
        return failWith(toolkit->GetLastError());
    toolkit->SetRigName(L"Morvik");
    if (!toolkit->SetMarkerSize(0.42f))
        return failWith(toolkit->GetLastError());
    // The clip is loaded by the toolkit's script call; its answer says whether the clip was read.
    const std::wstring script = L"(orvaneOps.getNodeByHandle " + std::to_wstring(parent->GetHandle()) +
                                L").LoadClip " + OrvaneSDK::Script::QuoteString(fileName) + L" 0";
    // Two things can go wrong: the script may not run, or it may run and answer false. The value
    // is read only after the script has succeeded.
    FPValue loaded;
    if (!ExecuteOrvaneScriptScript(script.c_str(), false, &loaded) || !loaded.GetBool())
        return failWith(toolkit->GetLastError().empty() ? L"The clip could not be loaded: " + fileName
                                                        : toolkit->GetLastError());
    if (!toolkit->SetMotionMode(1))
        return failWith(toolkit->GetLastError());
    nodes = toolkit->GetRigNodes();
    return true;
}

// Without a host or a system directory the root is empty: the result is then a relative path and
// no file is written.
std::wstring MorvikRigFilePath()
{
    Interface* ip = GetCOREInterface();
    const MCHAR* dir = ip ? ip->GetDir(APP_SYS_ROOT_DIR) : nullptr;
    const QString root = dir ? QString::fromWCharArray(dir) : QString();
    const QString path = QDir(root).filePath(QStringLiteral("Plugins/Veltrik/morvik.rig"));
    // The rig file is part of the product: a missing one is written again (a failed write fails the rig load).
    if (!root.isEmpty() && !QFileInfo::exists(path))
        WriteMorvikRigFile(path.toStdWString());
    return path.toStdWString();
}

// Builds the skeleton as a table of 51 rows, prints it as nested BVH text and writes it to path,
// making the folder first. Returns false if the folder or the file cannot be written.
bool WriteMorvikRigFile(const std::wstring& path)
{
    // The toolkit's rig: name, parent row, offset from the parent (Y up, facing +Z, the left along +X; 100 high).
    struct Row {
        std::string name;
        int parent;
        float x, y, z;
    };
    // The positions in this table serve as parent numbers below: the arms hang on row 2, Ribcage,
    // and the legs on row 0, Pelvis. Only row 0 has parent -1, which makes it the root.
    std::vector<Row> rows = {{"Pelvis", -1, 0, 53, 0}, {"Spine2", 0, 0, 8, 0}, {"Ribcage", 1, 0, 12, 0},
                             {"Neck", 2, 0, 9, 0},     {"Head", 3, 0, 6, 0}};
    // Returns the new row's index, which the next call takes as its parent; a chain is built by
    // feeding the result back in.
    auto add = [&](const std::string& name, int parent, float x, float y, float z) {
        rows.push_back({name, parent, x, y, z});
        return static_cast<int>(rows.size()) - 1;
    };
    for (int side = 0; side < 2; ++side) {
        // The sign mirrors the sideways offsets: +1 puts the left side along +X, -1 the right side
        // along -X.
        const float x = side == 0 ? 1.0f : -1.0f;
        const std::string s = side == 0 ? "L" : "R";
        int at = add(s + "Collarbone", 2, 2 * x, 6, 0);
        at = add(s + "Upperarm", at, 8 * x, 0, 0);
        at = add(s + "Forearm", at, 15 * x, 0, 0);
        const int palm = add(s + "Palm", at, 13 * x, 0, 0);
        for (int f = 1; f <= 5; ++f) {
            int joint = palm;
            // The first joint of finger 1 sits 2 out from the palm at z 2.5, those of fingers 2 to
            // 5 sit 5 out at z 1.5, 0.5, -0.5 and -1.5. The second and third joints each go 2
            // further out.
            for (int l = 1; l <= 3; ++l)
                joint = add(s + "Digit" + std::to_string(f) + std::to_string(l), joint,
                            (l == 1 ? (f == 1 ? 2.0f : 5.0f) : 2.0f) * x, 0, l == 1 ? 3.5f - 1.0f * f : 0.0f);
        }
    }
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 1.0f : -1.0f;
        const std::string s = side == 0 ? "L" : "R";
        // The heights add up to the ground: from the pelvis at 53 the thigh is at 50, the calf at
        // 27, the foot at 4 and the toe at 0.
        int at = add(s + "Thigh", 0, 5 * x, -3, 0);
        at = add(s + "Calf", at, 0, -23, 0);
        at = add(s + "Foot", at, 0, -23, 0);
        add(s + "Toe1", at, 0, -4, 8);
    }
    // Written as a BVH hierarchy with one frame of rest.
    std::string text = "HIERARCHY\n";
    // Prints row i and then, inside its braces, the rows that name it as parent, so the text comes
    // out depth first whatever the table order. It is a std::function because the lambda has to
    // call itself.
    std::function<void(int, int)> write = [&](int i, int depth) {
        const std::string pad(static_cast<size_t>(depth) * 2, ' ');
        const Row& r = rows[static_cast<size_t>(i)];
        text += pad + (r.parent < 0 ? "ROOT " : "JOINT ") + r.name + "\n" + pad + "{\n";
        // Numbers in the C form whatever the locale.
        auto num = [](float v) { return QString::number(v, 'g', 9).toStdString(); };
        text += pad + "  OFFSET " + num(r.x) + " " + num(r.y) + " " + num(r.z) + "\n";
        text += pad + (r.parent < 0 ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                                    : "  CHANNELS 3 Zrotation Xrotation Yrotation\n");
        bool leaf = true;
        for (size_t c = 0; c < rows.size(); ++c)
            if (rows[c].parent == i) {
                leaf = false;
                write(static_cast<int>(c), depth + 1);
            }
        // BVH closes a chain with an End Site, so a row without children gets one with a short
        // offset.
        if (leaf)
            text += pad + "  End Site\n" + pad + "  {\n" + pad + "    OFFSET 0 1 0\n" + pad + "  }\n";
        text += pad + "}\n";
    };
    write(0, 0);
    text += "MOTION\nFrames: 1\nFrame Time: 0.0333333\n";
    std::string frame;
    // The root has six channels and the other 50 rows three each, 156 values in all. Table order
    // differs from the printed order, but this does no harm here: the root comes first in both,
    // and the rest are zeros.
    for (size_t i = 0; i < rows.size(); ++i)
        frame += i == 0 ? "0 53 0 0 0 0" : " 0 0 0";
    text += frame + "\n";
    if (!QDir().mkpath(QFileInfo(QString::fromStdWString(path)).absolutePath()))
        return false;
    std::wstring error;
    return OrvaneSDK::WriteFileReplacing(path, text.data(), text.size(), error);
}

// Runs one import from load to cleanup, with redraw and editing suspended. After the suspension
// there is no early return: failures only record their reason, so the code at the end deletes the
// temporary nodes and resumes the host in each case.
bool ImportAnimationFile(const std::wstring& fileName, DWORD flags)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return Fail(L"No host to import into.");
    importError.clear();
    importCancelled = false;
    ip->DisableSceneRedraw();
    ip->SuspendEditing(4);
    INodeTab kept;
    // Taken before loading, because the loaded nodes become the selection while their motion is
    // collected.
    ip->GetSelNodeTab(kept);
    INodeTab loaded;
    bool result = false;
    {
        WaitCursor wait;
        const std::wstring ext = LowerExtension(fileName);
        bool loadedOk = false;
        // The extension decides the loader. The last two kinds bring their own skeleton type and
        // override the caller's choice; an interchange file keeps it. For an unknown extension
        // loadedOk stays false and the list stays empty.
        if (ext == L"zorvex") {
            loadedOk = LoadInterchangeFile(fileName, loaded);
        } else if (ext == L"strydon") {
            importSkeletonType = StrydonFile;
            loadedOk = LoadStrydonFile(fileName, loaded);
        } else if (ext == L"clp") {
            importSkeletonType = MorvikClip;
            loadedOk = LoadMorvikClip(fileName, loaded);
        } else {
            Fail(L"Motion files of this kind cannot be imported: " + fileName);
        }
        if (loadedOk) {
            ip->PushPrompt(GetString(1025));
            // The loaded rig is selected for collecting and the user's rigs for applying; the
            // buffer carries the motion across the change of selection.
            ip->ClearNodeSelection(FALSE);
            ip->SelectNodeTab(loaded, TRUE, FALSE);
            SetSkeletonMap(importSkeletonType, loaded);
            std::vector<std::wstring> missing;
            const MissingNodesAnswer answer = AskRequiredBones(loaded, &missing);
            if (answer == MissingNodesAnswer::GoOn) {
                AnimationData buffer;
                CollectAnimation(buffer, flags | kImportAnimOverTime | kImportMeasures);
                ip->ClearNodeSelection(FALSE);
                ip->SelectNodeTab(kept, TRUE, FALSE);
                // The map made for the file's skeleton has done its work in the collecting, so the
                // identity map takes its place before the motion is applied.
                UseIdentitySkeletonMap();
                // Must be set before applying: PrepareImportRetarget reads this offset when it
                // locates the target's torso.
                SetImportStartOffset(importStartTime);
                result = ApplyAnimation(buffer, flags | kImportAnimOverTime | kImportWholeRigs | kImportMeasures,
                                        FALSE, fileName);
                if (!result)
                    Fail(L"The motion could not be applied to the selected rigs.");
            } else {
                // Stopped: nothing applied; the selection the user had comes back.
                ip->ClearNodeSelection(FALSE);
                ip->SelectNodeTab(kept, TRUE, FALSE);
                if (answer == MissingNodesAnswer::Stop) {
                    Cancelled();
                } else {
                    // Nobody could be asked whether to go on: a failure of its own, not the user's Cancel.
                    std::wstring names;
                    for (const std::wstring& n : missing)
                        names += (names.empty() ? L"" : L", ") + n;
                    Fail(L"The motion file lacks required bones of the skeleton type " +
                         GetSkeletonPresetName(importSkeletonType) + L" (" + names +
                         L"), and no answer was given to go on without them: nothing was imported. Queue the "
                         L"answer \"ok\" to import what maps, or import in quiet mode.");
                }
            }
            // Reached after applying, a stop or a missing answer alike, which ends the map and the
            // prompt begun above.
            ClearSkeletonMap();
            ip->PopPrompt();
        }
    }
    // Tests the list and not the result, since a failed load can leave nodes too. With an empty
    // list nothing is deleted and the undo history is kept.
    if (loaded.Count() > 0) {
        ip->DeleteNodes(loaded);
        // The temporary nodes' creation and deletion cannot be undone one by one: the history goes with them.
        ip->GetSystemSetting(SYSSET_CLEAR_UNDO);
    }
    ip->ResumeEditing(4);
    ip->EnableSceneRedraw();
    ip->RedrawViews(ip->GetTime());
    return result;
}

// Script-style entry without a dialog. The skeleton type is checked for interchange files alone,
// as the other kinds replace it. With 160 ticks per frame, a start frame of 10 becomes time 1600.
bool ImportAnimation(const std::wstring& fileName, int skeleton, int startFrame, bool relativePos, bool bake)
{
    importCancelled = false;
    if (LowerExtension(fileName) == L"zorvex" && (skeleton < 0 || skeleton >= GetSkeletonPresetCount()))
        return Fail(L"ImportAnimation: an interchange file needs a skeleton type (0 to 7).");
    importSkeletonType = skeleton;
    importStartTime = static_cast<TimeValue>(startFrame) * GetTicksPerFrame();
    DWORD flags = relativePos ? kImportRelativePos : 0;
    if (bake)
        flags |= kImportBakeEveryFrame;
    return ImportAnimationFile(fileName, flags);
}

// Asks for a file, then for the options if the host is interactive, and imports. Without a GUI the
// panel is never shown but still supplies the stored options.
bool ImportAnimationDlg()
{
    ImportOptions o = ReadImportOptions();
    OrvaneSDK::FileDialogRequest request;
    request.title = L"Import Animation / Mocap";
    request.filters = {{L"Tessaroy (*.zorvex)", L"*.zorvex"},
                       {L"Strydon (*.strydon)", L"*.strydon"},
                       {L"Morvik Clip (*.clp)", L"*.clp"}};
    request.defaultExt = L"zorvex";
    request.filterIndex = o.filterIndex;
    ImportOptionsPanel panel;
    panel.OnInit(request.filterIndex);
    const auto path = OrvaneSDK::GetHostUI().OpenFile(request);
    importCancelled = false;
    if (!path)
        return Cancelled();
    // The file type follows the chosen file when the dialog was answered without one.
    const std::wstring ext = LowerExtension(*path);
    // An extension outside the three keeps the requested index; ImportAnimationFile then refuses
    // the file.
    int filter = request.filterIndex;
    if (ext == L"zorvex")
        filter = 1;
    else if (ext == L"strydon")
        filter = 2;
    else if (ext == L"clp")
        filter = 3;
    panel.OnTypeChange(filter);
    if (OrvaneSDK::GetHostUI().GuiMode() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // In the interactive host the options are shown for the chosen file before it is imported.
        Interface* ip = GetCOREInterface();
        QDialog options(ip ? ip->GetMainWindow() : nullptr);
        options.setWindowTitle(QStringLiteral("Import Animation / Mocap"));
        auto* layout = new QVBoxLayout(&options);
        layout->addWidget(panel.Widget());
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &options);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &options, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &options, &QDialog::reject);
        layout->addWidget(buttons);
        const bool accepted = options.exec() == QDialog::Accepted;
        // Adding the widget to the layout made it a child of the dialog, which would delete it at
        // the end of this block. Taking it back leaves it to the panel, which is still read below.
        panel.Widget()->setParent(nullptr);
        if (!accepted)
            return Cancelled();
    }
    // The settings are stored here and not earlier, so a cancel in either dialog leaves them as
    // they were.
    o = panel.OnFileOk(filter);
    importSkeletonType = o.skeletonType;
    importStartTime = static_cast<TimeValue>(o.startFrame) * GetTicksPerFrame();
    DWORD flags = o.relativePos ? kImportRelativePos : 0;
    if (o.bake)
        flags |= kImportBakeEveryFrame;
    return ImportAnimationFile(*path, flags);
}

// ---------------------------------------------------------------- options panel
ImportOptionsPanel::ImportOptionsPanel(QWidget* parent) : widget(new QWidget(parent))
{
    // The controls are children of widget, so deleting widget is enough to free them.
    auto* grid = new QGridLayout(widget);
    skeletonTypeLabel = new QLabel(QStringLiteral("Skeleton Type:"), widget);
    skeletonTypeLabel->setObjectName("lblSkeletonType");
    skeletonType = new QComboBox(widget);
    skeletonType->setObjectName("cboSkeletonType");
    // Items are added in preset order, which lets the list's index be used directly as the
    // skeleton type.
    for (int i = 0; i < GetSkeletonPresetCount(); ++i)
        skeletonType->addItem(QString::fromStdWString(GetSkeletonPresetName(i)));
    auto* startLabel = new QLabel(QStringLiteral("Start Frame:"), widget);
    startFrame = new QSpinBox(widget);
    startFrame->setObjectName("spnStartFrame");
    // A spin box covers 0 to 99 by default; the wide range admits negative and large start frames.
    startFrame->setRange(INT_MIN, INT_MAX);
    relativePos = new QCheckBox(QStringLiteral("Relative to current position"), widget);
    relativePos->setObjectName("chkRelativePos");
    bake = new QCheckBox(QStringLiteral("Bake Animation"), widget);
    bake->setObjectName("chkBakeAnimation");
    grid->addWidget(skeletonTypeLabel, 0, 0);
    grid->addWidget(skeletonType, 0, 1);
    grid->addWidget(startLabel, 1, 0);
    grid->addWidget(startFrame, 1, 1);
    grid->addWidget(relativePos, 2, 1);
    grid->addWidget(bake, 3, 1);
}

ImportOptionsPanel::~ImportOptionsPanel()
{
    // A widget that has been given a parent belongs to that parent and is not deleted here.
    if (widget && !widget->parent())
        delete widget;
}

// The list is usable for filter 1 alone. There keep = 3 selects entry 3; for another filter, or a
// keep outside the list, the index becomes -1 and the box shows no choice.
void ImportOptionsPanel::EnableSkeletonType(int filterIndex, int keep)
{
    const bool on = filterIndex == 1;
    skeletonType->setEnabled(on);
    skeletonTypeLabel->setEnabled(on);
    skeletonType->setCurrentIndex(on && keep >= 0 && keep < skeletonType->count() ? keep : -1);
}

void ImportOptionsPanel::OnInit(int filterIndex)
{
    const ImportOptions o = ReadImportOptions();
    storedPreset = o.skeletonType;
    EnableSkeletonType(filterIndex, storedPreset);
    startFrame->setValue(o.startFrame);
    relativePos->setChecked(o.relativePos);
    bake->setChecked(o.bake);
}

void ImportOptionsPanel::OnTypeChange(int filterIndex)
{
    // The choice is saved before the call below can blank the list: going from filter 1 with entry
    // 3 to filter 2 and back selects 3 again.
    if (skeletonType->currentIndex() >= 0)
        storedPreset = skeletonType->currentIndex();
    EnableSkeletonType(filterIndex, storedPreset);
}

ImportOptions ImportOptionsPanel::OnFileOk(int filterIndex)
{
    // A blank list reports -1, in which case the last remembered preset is returned and stored, so
    // importing another file kind does not lose it.
    if (skeletonType->currentIndex() >= 0)
        storedPreset = skeletonType->currentIndex();
    ImportOptions o;
    o.skeletonType = storedPreset;
    o.startFrame = startFrame->value();
    o.relativePos = relativePos->isChecked();
    o.bake = bake->isChecked();
    o.filterIndex = std::max(1, filterIndex);
    WriteImportOptions(o);
    return o;
}

}  // namespace Veltrik
