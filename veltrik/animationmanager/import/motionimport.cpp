#include "animationmanager/import/motionimport.h"

#include "animationmanager/import/motionservices.h"
#include "animationmanager/import/skeletonpresets.h"
#include "keyhelpers.h"
#include "settings.h"
#include "stringtable.h"

#include <orvane/animatable.h>
#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/importer.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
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

int importSkeletonType = SkeletonNone;
TimeValue importStartTime = 0;
std::wstring importError;
bool importCancelled = false;

bool Fail(const std::wstring& why)
{
    importError = why;
    return false;
}

bool Cancelled()
{
    importCancelled = true;
    return Fail(L"The import was cancelled.");
}

std::wstring LowerExtension(const std::wstring& name)
{
    const size_t slash = name.find_last_of(L"/\\");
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

bool LoadMotionNodes(const std::wstring& fileName, INodeTab& nodes)
{
    if (!OrvaneSDK::ImportMotionFile(fileName, nodes))
        return Fail(OrvaneSDK::GetLastMotionImportError());
    if (nodes.Count() == 0)
        return Fail(L"The motion file holds no skeleton: " + fileName);
    return true;
}

int ReadInt(const wchar_t* key, int fallback)
{
    int v = fallback;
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
    FlagExistingNodes(marker);
    const bool ok = ip->ImportFromFile(fileName.c_str(), TRUE) != FALSE;
    GetNewNodes(nodes, marker);
    if (!ok) {
        const std::wstring& why = OrvaneSDK::GetLastMotionImportError();
        return Fail(why.empty() ? L"The file could not be imported: " + fileName : why);
    }
    return true;
}

bool LoadStrydonFile(const std::wstring& fileName, INodeTab& nodes)
{
    if (!LoadMotionNodes(fileName, nodes))
        return false;
    // Joint names of these files cannot hold blanks: "Strydon_L_Thigh" stands for the figure's "Strydon L Thigh".
    for (INode* n : nodes) {
        std::wstring name = n->GetName();
        std::replace(name.begin(), name.end(), L'_', L' ');
        n->SetName(name.c_str());
    }
    return true;
}

bool LoadMorvikClip(const std::wstring& fileName, INodeTab& nodes) { return LoadMotionNodes(fileName, nodes); }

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
    ip->GetSelNodeTab(kept);
    INodeTab loaded;
    bool result = false;
    {
        WaitCursor wait;
        const std::wstring ext = LowerExtension(fileName);
        bool loadedOk = false;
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
            ip->ClearNodeSelection(FALSE);
            ip->SelectNodeTab(loaded, TRUE, FALSE);
            SetSkeletonMap(importSkeletonType, loaded);
            if (CheckRequiredBones(loaded)) {
                AnimationData buffer;
                CollectAnimation(buffer, flags | kImportAnimOverTime | kImportMeasures);
                ip->ClearNodeSelection(FALSE);
                ip->SelectNodeTab(kept, TRUE, FALSE);
                UseIdentitySkeletonMap();
                SetImportStartOffset(importStartTime);
                result = ApplyAnimation(buffer, flags | kImportAnimOverTime | kImportWholeRigs | kImportMeasures,
                                        FALSE, fileName);
                if (!result)
                    Fail(L"The motion could not be applied to the selected rigs.");
            } else {
                // Cancelled: nothing applied; the selection the user had comes back.
                ip->ClearNodeSelection(FALSE);
                ip->SelectNodeTab(kept, TRUE, FALSE);
                Cancelled();
            }
            ClearSkeletonMap();
            ip->PopPrompt();
        }
    }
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
        panel.Widget()->setParent(nullptr);
        if (!accepted)
            return Cancelled();
    }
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
    auto* grid = new QGridLayout(widget);
    skeletonTypeLabel = new QLabel(QStringLiteral("Skeleton Type:"), widget);
    skeletonTypeLabel->setObjectName("lblSkeletonType");
    skeletonType = new QComboBox(widget);
    skeletonType->setObjectName("cboSkeletonType");
    for (int i = 0; i < GetSkeletonPresetCount(); ++i)
        skeletonType->addItem(QString::fromStdWString(GetSkeletonPresetName(i)));
    auto* startLabel = new QLabel(QStringLiteral("Start Frame:"), widget);
    startFrame = new QSpinBox(widget);
    startFrame->setObjectName("spnStartFrame");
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
    if (widget && !widget->parent())
        delete widget;
}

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
    if (skeletonType->currentIndex() >= 0)
        storedPreset = skeletonType->currentIndex();
    EnableSkeletonType(filterIndex, storedPreset);
}

ImportOptions ImportOptionsPanel::OnFileOk(int filterIndex)
{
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
