// Pose-kit files, the clipboard and the scene chunks: the round trip from a keyed chain into a new scene, the choice
// and order of saved poses, damaged and foreign data refused with the kit unchanged, and the chunk layout.
#include "posekit_fixture.h"

#include "chunk_fixture.h"
#include "extra/fileio.h"
#include "schemas/posekitdata_generated.h"

#include <orvane/clipboard.h>
#include <orvane/hostui.h>
#include <orvane/script.h>

#include <QFile>

#include <string>

namespace posetest {
namespace {

namespace PF = Veltrik::PoseFormat;
using PoseKitFiles = PoseKitTest;


// ASSERT returns from this helper only. A failed write marks the test as failed, but the test
// itself runs on.
void WriteAll(const std::wstring& path, const std::vector<BYTE>& b) { ASSERT_TRUE(WriteFileBytes(b, path)); }

std::vector<std::wstring> Names(PoseKit* kit)
{
    std::vector<std::wstring> n;
    for (int i = 0; i < kit->NumPoses(); ++i)
        n.emplace_back(kit->GetPoseName(i).c_str());
    return n;
}

// Two lower-case digits per byte, high half first, so 10 becomes "0a" and equal byte strings give
// equal text.
std::string Hex(const std::vector<BYTE>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (BYTE b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The chunk tree as one line ("id:hexdata{children}"), so that a difference shows where it is.
std::string Flat(const std::vector<chunktest::Chunk>& chunks)
{
    std::string s;
    for (const chunktest::Chunk& c : chunks)
        s += std::to_string(c.id) + ":" + Hex(c.data) + "{" + Flat(c.children) + "}";
    return s;
}

TEST_F(PoseKitFiles, PosesOfAKeyedChainComeBackFromAFileInANewScene)
{
    Chain c = MakeChain();
    PoseKit* kit = MakeKit();
    Select(c.All());
    std::vector<std::vector<Matrix3>> captured;
    // The chain has keys at 0 and 10 only. The pose at frame 5 lies between them, so it comes back
    // right only if the evaluated transforms were captured and not the keys.
    for (int f : {0, 5, 10}) {
        ip->SetTime(f * GetTicksPerFrame(), FALSE);
        kit->CreatePoseFromSelection();
        captured.push_back(WorldTMs(c.All(), ip->GetTime()));
    }
    const std::wstring path = TempPath(L"chain.pkit");
    ASSERT_TRUE(kit->Save(WStr(path.c_str()), nullptr));

    // The reset takes the old nodes and the old kit with it, so c is built anew and kit is not
    // used again. The new nodes have the same names, and that is how the loaded poses find them.
    ip->ResetScene();
    // The capture loop left the time at frame 10. From here on everything happens at frame 0, so
    // the poses captured at frames 5 and 10 are applied at a time other than their own.
    ip->SetTime(0, FALSE);
    c = MakeChain();
    Disturb(c);
    PoseKit* other = MakeKit();
    // The null index list passed to Save above means all poses, so all three arrive here, in their
    // old order.
    ASSERT_TRUE(other->Load(WStr(path.c_str())));
    ASSERT_EQ(other->NumPoses(), 3);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Load Pose Kit"));
    EXPECT_EQ(Names(other), (std::vector<std::wstring>{L"Pose001", L"Pose002", L"Pose003"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        other->ApplyPose(i, 1.0f, false, false);
        ExpectSameTMs(WorldTMs(c.All(), ip->GetTime()), captured[static_cast<size_t>(i)]);
    }
    // Loading again appends the same poses again; one undo takes a whole load back.
    ASSERT_TRUE(other->Load(WStr(path.c_str())));
    EXPECT_EQ(other->NumPoses(), 6);
    theHold.Undo();
    EXPECT_EQ(other->NumPoses(), 3);
}

TEST_F(PoseKitFiles, SavedPosesFollowTheIndexList)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    AddPlainPose(kit, L"B", Color(0, 0, 0), {}, {});
    AddPlainPose(kit, L"C");
    struct Case {
        std::vector<int> indices;
        std::vector<std::wstring> expected;
    };
    // An empty list means every pose, like a null one. Otherwise the list sets the order, so {2,
    // 0} gives C, A. Indices outside 0 to 2 are dropped and repeats are kept: {1, 7, -1, 1} gives
    // B twice.
    const Case cases[] = {
        {{}, {L"A", L"B", L"C"}},
        {{2, 0}, {L"C", L"A"}},
        {{1, 7, -1, 1}, {L"B", L"B"}},
    };
    for (const Case& k : cases) {
        Tab<int> list;
        for (int i : k.indices)
            list.Append(1, &i);
        const std::wstring path = TempPath(L"sel.pkit");
        ASSERT_TRUE(kit->Save(WStr(path.c_str()), &list));
        // Each round loads into a new kit, because Load appends and names from an earlier round
        // would otherwise remain.
        PoseKit* into = MakeKit();
        ASSERT_TRUE(into->Load(WStr(path.c_str())));
        EXPECT_EQ(Names(into), k.expected);
    }
    // A pose without thumbnail and buffer comes back the same.
    PoseKit* into = MakeKit();
    Tab<int> only;
    int one = 1;
    only.Append(1, &one);
    ASSERT_TRUE(kit->Save(WStr(TempPath(L"b.pkit").c_str()), &only));
    ASSERT_TRUE(into->Load(WStr(TempPath(L"b.pkit").c_str())));
    EXPECT_TRUE(into->GetPose(0)->thumbnail.empty());
    EXPECT_TRUE(into->GetPose(0)->buffer.empty());
}

TEST_F(PoseKitFiles, MissingFieldsReadAsEmptyAndBlack)
{
    flatbuffers::FlatBufferBuilder fbb;
    // The string is made before the pose table is begun, since FlatBuffers does not allow a string
    // to be created while a table is being built.
    const auto name = fbb.CreateString("Loose");
    PF::PoseDataBuilder b(fbb);
    b.add_name(name);
    const auto pose = b.Finish();
    // The first pose has only its name and the second has no field at all. Both are valid
    // FlatBuffers data, so the reader must accept them and supply the empty name and the black
    // colour itself.
    const auto list = fbb.CreateVector(std::vector<flatbuffers::Offset<PF::PoseData>>{pose, PF::CreatePoseData(fbb)});
    fbb.Finish(PF::CreatePoseKitData(fbb, list));
    PoseKit* kit = MakeKit();
    ASSERT_TRUE(kit->AddPosesFromData(std::vector<BYTE>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()),
                                      false));
    ASSERT_EQ(kit->NumPoses(), 2);
    EXPECT_EQ(kit->GetPoseName(0), WStr(L"Loose"));
    EXPECT_EQ(kit->GetPoseColor(0).r, 0.0f);
    EXPECT_EQ(kit->GetPoseName(1), WStr());
}

TEST_F(PoseKitFiles, DamagedOrForeignDataIsRefusedAndTheKitStaysAsItWas)
{
    PoseKit* kit = MakeKit();
    // One pose with every field filled gives the damaged copies below something to break, and its
    // presence shows whether a refused load touched the kit.
    AddPlainPose(kit, L"Keep", Color(0.1f, 0.2f, 0.3f), {1, 2, 3, 4}, {5, 6});
    std::vector<BYTE> good;
    kit->BuildPoseKitData(good, nullptr);

    std::vector<BYTE> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    // A FlatBuffers buffer without a size prefix starts with the offset of its root table, low
    // byte first. These two bytes make it at least 0xFFF0 = 65520, far past the end of this small
    // buffer.
    std::vector<BYTE> badRoot = good;
    badRoot[0] = 0xF0;
    badRoot[1] = 0xFF;
    // The name "Keep" and the thumbnail are both 4 long, so a stored 4 may be a length. Setting
    // its third byte to 0x7F turns it into 0x007F0004, more than eight million. The scan starts at
    // 4 to leave the root offset alone.
    std::vector<BYTE> badVector = good;
    // Every 32-bit value that could be a vector length becomes huge.
    for (size_t i = 4; i + 4 <= badVector.size(); i += 4)
        if (badVector[i] == 4 && badVector[i + 1] == 0 && badVector[i + 2] == 0 && badVector[i + 3] == 0)
            badVector[i + 2] = 0x7F;
    // Besides the three altered copies there are no bytes at all, fewer bytes than a root offset
    // needs, and a block of nothing but 0xFF.
    const std::vector<std::vector<BYTE>> damaged = {{}, {1, 2, 3}, truncated, badRoot, badVector,
                                                    std::vector<BYTE>(64, 0xFF)};
    int n = 0;
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(n++);
        const std::wstring path = TempPath(L"bad.pkit");
        WriteAll(path, bytes);
        EXPECT_FALSE(kit->Load(WStr(path.c_str())));
        EXPECT_FALSE(kit->LastError().empty());
        // The clipboard takes the bytes as they are, even an empty set, so the refusal has to come
        // from Paste.
        EXPECT_TRUE(PutClipboardBytes(bytes));
        EXPECT_FALSE(kit->Paste());
        EXPECT_FALSE(kit->AddPosesFromData(bytes, true));
        EXPECT_EQ(kit->NumPoses(), 1);
        // Data is checked before an undo step is opened, on all three ways in: file, clipboard and
        // bytes. A refused load must not leave an entry that undoes nothing.
        EXPECT_EQ(theHold.NumUndoEntries(), 0);
    }
    EXPECT_FALSE(kit->Load(WStr(TempPath(L"none.pkit").c_str())));
    // Data of another kind on the clipboard is not ours.
    OrvaneSDK::ClipboardPut(1, good);
    // good is valid pose data that was put under another kind, so Paste has to go by the kind and
    // not just try the bytes.
    EXPECT_FALSE(kit->Paste());
    EXPECT_EQ(kit->NumPoses(), 1);
}

// Save and Load as scripts call them: the whole file name is used, so one holding a null character is refused
// instead of cut short at it, and every false answer says why in the listener's error output.
TEST_F(PoseKitFiles, ScriptCallsSayWhyAFileCannotBeUsed)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"Keep");
    const std::wstring good = TempPath(L"kit.pkit");
    // This file must exist and be loadable, because the load of goodWithNull below would succeed
    // if its name were cut at the null.
    ASSERT_TRUE(kit->Save(WStr(good), nullptr));
    const std::wstring damaged = TempPath(L"damaged.pkit");
    WriteAll(damaged, {1, 2, 3});
    const std::wstring cut = TempPath(L"cut.pkit");
    // The null is added as a counted one-character string; written inside a literal, it would end
    // the text there and ".old" would be lost.
    const std::wstring withNull = cut + std::wstring(1, L'\0') + L".old";
    const std::wstring goodWithNull = good + std::wstring(1, L'\0') + L"x";
    struct Case {
        int function;
        std::wstring name;
        std::wstring said;
    };
    const Case cases[] = {
        {IPoseKit::fnSave, withNull, L"-- Cannot write " + withNull + L": the name holds a null character\n"},
        {IPoseKit::fnLoad, goodWithNull, L"-- Cannot read " + goodWithNull + L": the name holds a null character\n"},
        {IPoseKit::fnLoad, TempPath(L"missing.pkit"),
         L"-- Cannot read " + TempPath(L"missing.pkit") + L": No such file or directory\n"},
        {IPoseKit::fnLoad, damaged, L"-- Not a pose-kit file, or a damaged one: " + damaged + L"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // Emptied in each round, so the comparison below sees exactly one call's message and
        // notices any extra line.
        the_listener->Clear();
        FPParams params;
        // The whole wstring is passed, not its c_str(), which would lose everything after the null
        // before the kit ever saw the name.
        params.Add(TYPE_FILENAME, c.name);
        FPValue result;
        // The call itself succeeds even when the file cannot be used; the failure is the false
        // result together with the message.
        ASSERT_EQ(kit->Invoke(c.function, 0, result, &params), FPS_OK);
        EXPECT_FALSE(result.GetBool());
        EXPECT_EQ(the_listener->Errors(), c.said);
        EXPECT_EQ(kit->NumPoses(), 1);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(cut))) << "the name was cut at the null character";
    the_listener->Clear();
}

TEST_F(PoseKitFiles, CopyThenPasteAppendsCopiesInOneUndoStep)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    AddPlainPose(kit, L"B");
    AddPlainPose(kit, L"C");
    Tab<int> list;
    // The order differs from the kit's and B is left out, so the result shows that Copy follows
    // the list: C, A is appended after A, B, C.
    for (int i : {2, 0})
        list.Append(1, &i);
    ASSERT_TRUE(kit->Copy(&list));
    ASSERT_TRUE(kit->Paste());
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"A", L"B", L"C", L"C", L"A"}));
    // Index 3 is the pasted C and index 2 the original. They must be separate objects, or editing
    // one would change the other.
    EXPECT_NE(kit->GetPose(3), kit->GetPose(2));
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Paste Pose Kit"));
    // Two poses were pasted, and one undo has to take both away: 5 back to 3.
    theHold.Undo();
    EXPECT_EQ(kit->NumPoses(), 3);
    theHold.Redo();
    EXPECT_EQ(kit->NumPoses(), 5);
}

TEST_F(PoseKitFiles, SceneChunksHoldEachPoseAndComeBackWithTheScene)
{
    INode* node = nullptr;
    PoseKit* kit = MakeKit(&node, L"Kit");
    // A kit without poses writes no chunks at all, not even an empty one.
    EXPECT_TRUE(chunktest::SaveChunks(kit).empty());
    // The two poses complement each other: the first has a thumbnail and no buffer, the second a
    // buffer and no thumbnail or name.
    AddPlainPose(kit, L"A", Color(0.1f, 0.2f, 0.3f), {1, 2}, {});
    AddPlainPose(kit, L"", Color(0.4f, 0.5f, 0.6f), {}, {3, 4, 5});
    const std::vector<chunktest::Chunk> chunks = chunktest::SaveChunks(kit);
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<USHORT> ids;
    for (const auto& ch : chunks[0].children)
        ids.push_back(ch.id);
    // Name is 1 and colour 2. Chunk 4 is the thumbnail's count and 3 its bytes, 14 the buffer's
    // count and 13 its bytes. The count comes first so that the reader knows the size before the
    // data. Here 13 is absent as the buffer is empty; in the second pose 3 is absent, while the
    // empty name still has its chunk.
    EXPECT_EQ(ids, (std::vector<USHORT>{1, 2, 4, 3, 14}));
    ids.clear();
    for (const auto& ch : chunks[1].children)
        ids.push_back(ch.id);
    EXPECT_EQ(ids, (std::vector<USHORT>{1, 2, 4, 14, 13}));

    std::vector<std::uint8_t> scene;
    ASSERT_TRUE(ip->SaveSceneToBytes(scene));
    // After the reset neither node nor kit may be used, so the loaded kit is looked up again by
    // its node's name.
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(scene));
    INode* loaded = ip->GetINodeByName(L"Kit");
    ASSERT_NE(loaded, nullptr);
    PoseKit* back = NodePoseKit(loaded);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->NumPoses(), 2);
    EXPECT_EQ(back->GetPoseName(0), WStr(L"A"));
    EXPECT_FLOAT_EQ(back->GetPoseColor(1).b, 0.6f);
    EXPECT_EQ(back->GetPose(0)->thumbnail, (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(back->GetPose(1)->buffer, (std::vector<BYTE>{3, 4, 5}));
}

TEST_F(PoseKitFiles, DamagedChunksAreRefusedBeforeAnythingIsAllocated)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A", Color(0.1f, 0.2f, 0.3f), {1, 2}, {7});
    const std::vector<chunktest::Chunk> good = chunktest::SaveChunks(kit);

    // Returns a copy of the good chunks with one count replaced and the data chunk left as it is,
    // so that count and data disagree.
    auto withCount = [&](USHORT id, std::uint32_t count) {
        std::vector<chunktest::Chunk> c = good;
        for (auto& ch : c[0].children)
            if (ch.id == id)
                ch = chunktest::DataChunk(id, count);
        return c;
    };
    auto shortColour = good;
    // Child 1 is the colour, three floats in 12 bytes. Cut to 8, it holds only two of them.
    shortColour[0].children[1].data.resize(8);
    // Two counts are far too large to allocate. The third is 3 for a thumbnail of two bytes, which
    // catches a reader that only guards against huge values.
    const std::vector<std::vector<chunktest::Chunk>> damaged = {
        withCount(4, 0xFFFFFFFFu), withCount(14, 0x7FFFFFFFu), withCount(4, 3), shortColour};
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        PoseKit* into = MakeKit();
        // Loading scene chunks replaces what the kit held, so after a failure it is empty and the
        // old pose is gone as well. Loading a file differs: it appends, and when refused leaves
        // the kit as it was.
        AddPlainPose(into, L"Old");
        EXPECT_NE(chunktest::LoadChunks(into, damaged[i]), IO_OK);
        EXPECT_EQ(into->NumPoses(), 0);
    }
    PoseKit* into = MakeKit();
    EXPECT_EQ(chunktest::LoadChunks(into, good), IO_OK);
    ASSERT_EQ(into->NumPoses(), 1);
    EXPECT_EQ(into->GetPose(0)->buffer, (std::vector<BYTE>{7}));
}

TEST_F(PoseKitFiles, DialogsAskForAPkitFileAndCancelChangesNothing)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    auto& ui = OrvaneSDK::GetHostUI();
    const std::wstring path = TempPath(L"asked.pkit");
    // Answers are queued before the call that asks, one for each dialog, and the save and the load
    // use the same path in turn.
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(path));
    ASSERT_TRUE(kit->SaveDlg(nullptr));
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(path));
    ASSERT_TRUE(kit->LoadDlg());
    // The kit has loaded its own saved pose, which is appended to the one it had. The two
    // cancelled dialogs afterwards must leave the count at 2.
    EXPECT_EQ(kit->NumPoses(), 2);
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Cancel());
    EXPECT_FALSE(kit->LoadDlg());
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Cancel());
    EXPECT_FALSE(kit->SaveDlg(nullptr));
    EXPECT_EQ(kit->NumPoses(), 2);
    const auto log = ui.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().title, L"Save Pose Kit File");
}

// The bytes other kits and scenes read, pinned so that any change of layout is noticed: every field of every pose
// (an empty name and empty vectors included), always the poses vector, no identifier, no size prefix.
TEST_F(PoseKitFiles, PoseKitDataKeepsItsBytes)
{
    PoseKit* kit = MakeKit();
    // The accented letter is outside ASCII, so the encoding of names is pinned too. The colour
    // parts 0.25, 0.5 and 1.0 are exact as floats, so no rounding enters the expected bytes.
    AddPlainPose(kit, L"A\u00e9", Color(0.25f, 0.5f, 1.0f), {1, 2}, {3});
    AddPlainPose(kit, L"", Color(0, 0, 0), {}, {});
    std::vector<BYTE> bytes;
    kit->BuildPoseKitData(bytes, nullptr);
    EXPECT_EQ(Hex(bytes),
              "0c00000000000600080004000600000004000000020000004000000004000000d4ffffff200000000000000000000000"
              "000000000c00000004000000000000000000000000000000000000000c001c0004000800140018000c00000028000000"
              "0000803e0000003f0000803f1000000004000000010000000300000002000000010200000300000041c3a900");

    std::vector<BYTE> none;
    MakeKit()->BuildPoseKitData(none, nullptr);
    EXPECT_EQ(Hex(none), "0c0000000000060008000400060000000400000000000000");
}

// Chunk 0 per pose; each byte vector as its count, then its data only when there is any.
TEST_F(PoseKitFiles, SceneChunksKeepTheirBytes)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A", Color(0.25f, 0.5f, 1.0f), {1, 2}, {7});
    AddPlainPose(kit, L"", Color(0, 0, 0), {}, {});
    using chunktest::Chunk;
    // Builds a chunk from raw bytes, for the thumbnail and buffer data; DataChunk is used where a
    // chunk holds a count or the colour floats.
    auto bytes = [](USHORT id, std::vector<std::uint8_t> data) {
        Chunk c;
        c.id = id;
        c.data = std::move(data);
        return c;
    };
    const float rgb[3] = {0.25f, 0.5f, 1.0f};
    const float black[3] = {0, 0, 0};
    // The ids are not set here, so Chunk's default has to equal the 0 that each pose is saved
    // under.
    Chunk first, second;
    first.children = {chunktest::StringChunk(1, L"A"), chunktest::DataChunk(2, rgb),
                      chunktest::DataChunk(4, std::uint32_t{2}), bytes(3, {1, 2}),
                      chunktest::DataChunk(14, std::uint32_t{1}), bytes(13, {7})};
    second.children = {chunktest::StringChunk(1, L""), chunktest::DataChunk(2, black),
                       chunktest::DataChunk(4, std::uint32_t{0}), chunktest::DataChunk(14, std::uint32_t{0})};
    // Both sides go through Flat, so ids, contents, nesting and the order of chunks must all
    // agree, and a mismatch prints as readable text.
    EXPECT_EQ(Flat(chunktest::SaveChunks(kit)), Flat({first, second}));
}

}  // namespace
}  // namespace posetest
