// Pose-kit data (".pkit" files and the clipboard) and the kit's scene chunks.
//
// Pose-kit data is one FlatBuffers buffer (schemas/posekitdata.fbs) and is verified whole before a pose is read;
// damaged or foreign bytes are refused with the kit unchanged. Scene chunks: one chunk 0 per pose holding 1 name,
// 2 colour (three floats), 4 thumbnail byte count, 3 thumbnail bytes, 14 buffer byte count, 13 buffer bytes; a count
// must match the length of its data chunk.
#include "poses/posekit.h"

#include "extra/fileio.h"
#include "extra/flatbufferutil.h"
#include "stringtable.h"

#include "schemas/posekitdata_generated.h"

#include <orvane/iosave.h>

namespace PF = Veltrik::PoseFormat;

namespace {

const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

enum : USHORT {
    kChunkPose = 0, kChunkName = 1, kChunkColor = 2, kChunkThumbData = 3, kChunkThumbCount = 4,
    kChunkBufferData = 13, kChunkBufferCount = 14,
};

// The pose of one table of verified data.
Pose* PoseFromTable(const PF::PoseData* t)
{
    auto* pose = new Pose;
    pose->name = t->name() ? Utf8ToWide(t->name()) : MSTR();
    pose->color = t->color() ? Color(t->color()->x(), t->color()->y(), t->color()->z()) : Color(0.0f, 0.0f, 0.0f);
    if (const auto* v = t->thumbnail())
        pose->thumbnail.assign(v->begin(), v->end());
    if (const auto* v = t->buffer())
        pose->buffer.assign(v->begin(), v->end());
    return pose;
}

// One pose's table: name, thumbnail and buffer first, then the table with its fields added buffer, thumbnail,
// colour (inline), name. Every field is written, empty ones included.
flatbuffers::Offset<PF::PoseData> CreatePoseTable(flatbuffers::FlatBufferBuilder& fbb, const Pose* pose)
{
    const auto name = fbb.CreateString(WideToUtf8(std::wstring(pose->name.c_str())));
    const auto thumb = fbb.CreateVector(pose->thumbnail);
    const auto buffer = fbb.CreateVector(pose->buffer);
    const PF::Vec3 color(pose->color.r, pose->color.g, pose->color.b);
    PF::PoseDataBuilder b(fbb);
    b.add_buffer(buffer);
    b.add_thumbnail(thumb);
    b.add_color(&color);
    b.add_name(name);
    return b.Finish();
}

// The vector of the pose tables, in their order, and the root table holding it (written also when empty).
flatbuffers::Offset<PF::PoseKitData> CreatePoseKitTable(flatbuffers::FlatBufferBuilder& fbb,
                                                        const std::vector<flatbuffers::Offset<PF::PoseData>>& tables)
{
    const auto vec = fbb.CreateVector(tables);
    PF::PoseKitDataBuilder root(fbb);
    root.add_poses(vec);
    return root.Finish();
}

IOResult WriteBytesChunks(ISave* isave, USHORT countId, USHORT dataId, const std::vector<BYTE>& bytes)
{
    ULONG written = 0;
    const auto count = static_cast<uint32_t>(bytes.size());
    isave->BeginChunk(countId);
    IOResult res = isave->Write(&count, sizeof(count), &written);
    isave->EndChunk();
    if (res != IO_OK)
        return res;
    if (count > 0) {
        isave->BeginChunk(dataId);
        res = isave->Write(bytes.data(), count, &written);
        isave->EndChunk();
    }
    return res;
}

}  // namespace

// ================================================================ pose-kit data

void PoseKit::BuildPoseKitData(std::vector<BYTE>& out, const Tab<int>* indices)
{
    flatbuffers::FlatBufferBuilder fbb(1024);
    std::vector<const Pose*> chosen;
    if (indices && indices->Count() > 0) {
        for (int i : *indices)
            if (const Pose* p = GetPose(i))
                chosen.push_back(p);
    } else {
        for (const Pose* p : poses)
            if (p)
                chosen.push_back(p);
    }
    std::vector<flatbuffers::Offset<PF::PoseData>> tables;
    for (const Pose* p : chosen)
        tables.push_back(CreatePoseTable(fbb, p));
    fbb.Finish(CreatePoseKitTable(fbb, tables));
    out.assign(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

bool PoseKit::AddPosesFromData(const std::vector<BYTE>& bytes, bool ownHold)
{
    const PF::PoseKitData* root = Veltrik::VerifiedRoot<PF::PoseKitData>(bytes);
    if (!root) {
        lastError = bytes.empty() ? L"There is no pose-kit data." : L"The pose-kit data is damaged.";
        return false;
    }
    lastError.clear();
    if (ownHold)
        theHold.Begin();
    if (const auto* list = root->poses())
        for (const PF::PoseData* t : *list)
            AddPoseFromTable(t);
    if (ownHold)
        theHold.Accept(Text(983));
    return true;
}

void PoseKit::AddPoseFromTable(const PF::PoseData* table)
{
    if (table)
        AppendPose(PoseFromTable(table));
}

bool PoseKit::Save(const WStr& fileName, const Tab<int>* indices)
{
    std::vector<BYTE> bytes;
    BuildPoseKitData(bytes, indices);
    std::wstring why;
    if (!WriteFileBytes(bytes, fileName, &why)) {
        lastError = L"Cannot write " + why;
        Veltrik::ReportFileError(lastError);
        return false;
    }
    lastError.clear();
    return true;
}

bool PoseKit::SaveDlg(const Tab<int>* indices)
{
    std::wstring path;
    if (!SaveFileDialog(Text(992), L"*.pkit", Text(994), path))
        return false;
    return static_cast<IPoseKit*>(this)->Save(WStr(path.c_str()), indices);
}

bool PoseKit::Copy(const Tab<int>* indices)
{
    std::vector<BYTE> bytes;
    BuildPoseKitData(bytes, indices);
    return PutClipboardBytes(bytes);
}

bool PoseKit::Load(const WStr& fileName)
{
    // The whole name (a null character in it is refused, not cut short); a failure says why, as a save does.
    std::vector<BYTE> bytes;
    std::wstring why;
    if (!ReadFileBytes(bytes, fileName, &why)) {
        lastError = L"Cannot read " + why;
        Veltrik::ReportFileError(lastError);
        return false;
    }
    if (!Veltrik::VerifiedRoot<PF::PoseKitData>(bytes)) {
        lastError = L"Not a pose-kit file, or a damaged one: " + fileName;
        Veltrik::ReportFileError(lastError);
        return false;
    }
    theHold.Begin();
    AddPosesFromData(bytes, false);
    theHold.Accept(Text(982));
    return true;
}

bool PoseKit::LoadDlg()
{
    std::wstring path;
    if (!OpenFileDialog(Text(992), L"*.pkit", Text(993), path))
        return false;
    return static_cast<IPoseKit*>(this)->Load(WStr(path.c_str()));
}

bool PoseKit::Paste()
{
    std::vector<BYTE> bytes;
    if (!GetClipboardBytes(bytes) || !Veltrik::VerifiedRoot<PF::PoseKitData>(bytes)) {
        lastError = L"The clipboard holds no pose-kit data.";
        return false;
    }
    theHold.Begin();
    AddPosesFromData(bytes, false);
    theHold.Accept(Text(984));
    return true;
}

// ================================================================ scene chunks

IOResult PoseKit::Save(ISave* isave)
{
    for (const Pose* p : poses) {
        if (!p)
            continue;
        isave->BeginChunk(kChunkPose);
        const IOResult res = SavePoseChunk(isave, p);
        isave->EndChunk();
        if (res != IO_OK)
            return res;
    }
    return IO_OK;
}

IOResult PoseKit::SavePoseChunk(ISave* isave, const Pose* pose)
{
    ULONG written = 0;
    isave->BeginChunk(kChunkName);
    IOResult res = isave->WriteWString(pose->name.c_str());
    isave->EndChunk();
    if (res == IO_OK) {
        const float rgb[3] = {pose->color.r, pose->color.g, pose->color.b};
        isave->BeginChunk(kChunkColor);
        res = isave->Write(rgb, sizeof(rgb), &written);
        isave->EndChunk();
    }
    if (res == IO_OK)
        res = WriteBytesChunks(isave, kChunkThumbCount, kChunkThumbData, pose->thumbnail);
    if (res == IO_OK)
        res = WriteBytesChunks(isave, kChunkBufferCount, kChunkBufferData, pose->buffer);
    return res;
}

IOResult PoseKit::LoadPoseChunk(ILoad* iload)
{
    auto pose = std::make_unique<Pose>();
    ULONG read = 0;
    IOResult res;
    // A count chunk announces its data chunk; the data must then be exactly that long.
    uint32_t thumbCount = 0, bufferCount = 0;
    auto readCount = [&](uint32_t& count) -> IOResult {
        if (iload->CurChunkLength() != sizeof(uint32_t))
            return IO_ERROR;
        return iload->Read(&count, sizeof(count), &read);
    };
    auto readData = [&](uint32_t count, std::vector<BYTE>& out) -> IOResult {
        if (count == 0)
            return IO_OK;  // data before its count, or an empty vector: nothing is read
        if (iload->CurChunkLength() != count)
            return IO_ERROR;
        std::vector<BYTE> bytes(count);
        const IOResult r = iload->Read(bytes.data(), count, &read);
        if (r == IO_OK)
            out.swap(bytes);
        return r;
    };
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kChunkName: {
            WStr name;
            res = iload->ReadWStringChunk(name);
            if (res == IO_OK)
                pose->name = name;
            break;
        }
        case kChunkColor: {
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            res = iload->CurChunkLength() == sizeof(rgb) ? iload->Read(rgb, sizeof(rgb), &read) : IO_ERROR;
            if (res == IO_OK)
                pose->color = Color(rgb[0], rgb[1], rgb[2]);
            break;
        }
        case kChunkThumbCount: res = readCount(thumbCount); break;
        case kChunkThumbData: res = readData(thumbCount, pose->thumbnail); break;
        case kChunkBufferCount: res = readCount(bufferCount); break;
        case kChunkBufferData: res = readData(bufferCount, pose->buffer); break;
        default: break;
        }
        if (res != IO_OK)
            return IO_ERROR;
        iload->CloseChunk();
    }
    if (res != IO_END)
        return res;
    // A count announced without its data chunk leaves that vector empty.
    Pose* p = pose.release();
    poses.Append(1, &p);
    return IO_OK;
}

IOResult PoseKit::Load(ILoad* iload)
{
    DeleteAllPoses();
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kChunkPose)
            res = LoadPoseChunk(iload);
        if (res != IO_OK) {
            DeleteAllPoses();
            return res;
        }
        iload->CloseChunk();
    }
    if (res != IO_END) {
        DeleteAllPoses();
        return res;
    }
    return IO_OK;
}
