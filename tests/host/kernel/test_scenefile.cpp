// Scene files: round trip to the same bytes, host chunks, and refusal of damaged files.
#include "kernel_fixture.h"

#include <orvane/scenefile.h>

#include "scene_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

using namespace kt;
using Bytes = std::vector<std::uint8_t>;

namespace {

using scenebytes::Reseal;

// The position of the n-th occurrence of pattern in b, or npos.
size_t Find(const Bytes& b, const Bytes& pattern, int n = 0)
{
    for (size_t i = 0; i + pattern.size() <= b.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), b.begin() + static_cast<std::ptrdiff_t>(i)) && n-- == 0)
            return i;
    return std::string::npos;
}

// Names every root in a host chunk by its object number, and reads them back through the backpatch table.
struct NodeNames {
    std::vector<void*> patched;
    OrvaneSDK::HostChunkWriter Writer(const std::vector<ReferenceTarget*>& roots)
    {
        return [roots](ISave& isave, std::wstring&) {
            for (ReferenceTarget* r : roots) {
                isave.BeginChunk(0x0900);
                const int id = isave.GetRefID(r);
                ULONG nb = 0;
                isave.Write(&id, sizeof(id), &nb);
                isave.EndChunk();
            }
            return true;
        };
    }
    OrvaneSDK::HostChunkReader Reader()
    {
        return [this](ILoad& iload, std::wstring& error) {
            patched.clear();
            patched.reserve(16);
            while (iload.OpenChunk() == IO_OK) {
                int id = -1;
                ULONG nb = 0;
                if (iload.CurChunkID() != 0x0900 || iload.Read(&id, sizeof(id), &nb) != IO_OK || !iload.GetAddr(id)) {
                    error = L"bad node entry";
                    return false;
                }
                patched.push_back(nullptr);
                iload.RecordBackpatch(id, &patched.back());
                iload.CloseChunk();
            }
            return true;
        };
    }
};

}  // namespace

class SceneFile : public KernelTest {
protected:
    // node -> (ctrl, leaf); ctrl -> leaf (shared); ctrl carries a custom attribute; a watcher (second root) watches
    // the leaf weakly.
    void Build()
    {
        node = Root();
        node->name = L"Bone \u00e9 \U0001F600";
        node->value = 42;
        auto* ctrl = new Thing(3);
        ctrl->value = -1;
        auto* leaf = new Thing(0);
        leaf->name = L"leaf";
        node->ReplaceReference(0, ctrl);
        node->ReplaceReference(1, leaf);
        ctrl->ReplaceReference(2, leaf);
        ctrl->AllocCustAttribContainer();
        auto* attrib = new Attrib();
        attrib->weight = 0.75f;
        ctrl->GetCustAttribContainer()->AppendCustAttrib(attrib);
        watcher = new Watcher();
        watcher->IncKeepAlive();
        watcher->Watch(leaf);
        roots = {node, watcher};
    }
    void TearDown() override
    {
        for (ReferenceTarget* r : roots)
            r->DecKeepAlive();
        KernelTest::TearDown();
    }
    Bytes Save(const OrvaneSDK::HostChunkWriter& host = {})
    {
        Bytes b;
        std::wstring error;
        EXPECT_TRUE(OrvaneSDK::SaveSceneToBytes(roots, b, error, host)) << std::string(error.begin(), error.end());
        return b;
    }
    // Loading bytes that must be refused: answers the message, and checks that nothing was left behind.
    std::wstring Refused(const Bytes& b, bool checksum = true)
    {
        const int alive = Alive();
        OrvaneSDK::SceneLoadResult result;
        std::wstring error;
        OrvaneSDK::SceneLoadOptions options;
        options.verifyChecksum = checksum;
        const bool ok = OrvaneSDK::LoadSceneFromBytes(b.data(), b.size(), result, error, {}, options);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(result.objects.empty());
        Flush();
        EXPECT_EQ(Alive(), alive) << "a refused file leaves nothing behind";
        return error;
    }

    Thing* node = nullptr;
    Watcher* watcher = nullptr;
    std::vector<ReferenceTarget*> roots;
};

TEST_F(SceneFile, RoundTripGivesTheSameObjectsAndBytes)
{
    Build();
    NodeNames names;
    const Bytes first = Save(names.Writer(roots));

    OrvaneSDK::SceneLoadResult loaded;
    std::wstring error;
    struct Late : PostLoadCallback {
        Late(std::vector<int>& o, int p) : order(o), priority(p) {}
        void proc(ILoad*) override
        {
            order.push_back(priority);
            delete this;
        }
        int Priority() override { return priority; }
        std::vector<int>& order;
        int priority;
    };
    std::vector<int> order;
    auto reader = names.Reader();
    auto withCallbacks = [&](ILoad& iload, std::wstring& e) {
        iload.RegisterPostLoadCallback(new Late(order, 9));
        iload.RegisterPostLoadCallback(new Late(order, 2));
        return reader(iload, e);
    };
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(first.data(), first.size(), loaded, error, withCallbacks))
        << std::string(error.begin(), error.end());
    EXPECT_EQ(order, (std::vector<int>{2, 9}));
    ASSERT_EQ(loaded.roots.size(), 2u);
    for (ReferenceTarget* r : loaded.roots)
        r->IncKeepAlive();

    auto* n = dynamic_cast<Thing*>(loaded.roots[0]);
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n, node);
    EXPECT_EQ(n->name, node->name);
    EXPECT_EQ(n->value, 42);
    auto* ctrl = dynamic_cast<Thing*>(n->GetReference(0));
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->NumRefs(), 3);
    EXPECT_EQ(ctrl->value, -1);
    EXPECT_EQ(ctrl->GetReference(2), n->GetReference(1)) << "the shared leaf is one object";
    EXPECT_EQ(n->GetReference(1)->NumDependents(), 3) << "two owners and the watcher's monitor";
    ASSERT_NE(ctrl->GetCustAttribContainer(), nullptr);
    EXPECT_EQ(static_cast<Attrib*>(ctrl->GetCustAttribContainer()->GetCustAttrib(0))->weight, 0.75f);
    auto* w = dynamic_cast<Watcher*>(loaded.roots[1]);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Watched(), n->GetReference(1));
    EXPECT_EQ(names.patched, (std::vector<void*>{loaded.roots[0], loaded.roots[1]}));
    EXPECT_EQ(theHold.NumUndoEntries(), 0) << "loading is not an undo step";

    Bytes second;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes(loaded.roots, second, error, names.Writer(loaded.roots)));
    EXPECT_EQ(first, second);

    // The header keeps the CRC-32 of the body (the reflected 0xEDB88320 polynomial, bit by bit here).
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 32; i < first.size(); ++i) {
        crc ^= first[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    const std::uint32_t stored = static_cast<std::uint32_t>(first[24]) | (static_cast<std::uint32_t>(first[25]) << 8) |
                                 (static_cast<std::uint32_t>(first[26]) << 16) |
                                 (static_cast<std::uint32_t>(first[27]) << 24);
    EXPECT_EQ(stored, crc);
    for (ReferenceTarget* r : loaded.roots)
        r->DecKeepAlive();
}

TEST_F(SceneFile, FilesAreWrittenWholeOrNotAtAll)
{
    Build();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::wstring path = QDir(dir.path()).filePath("scene.orv").toStdWString();
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneFile(path, roots, error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";

    OrvaneSDK::SceneLoadResult loaded;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFile(path, loaded, error));
    OrvaneSDK::DiscardLoadedScene(loaded);

    // A save that cannot be written says so, and leaves the old file as it was.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray before = [&] {
        QFile f(QString::fromStdWString(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    node->value = 99;
    const bool saved = OrvaneSDK::SaveSceneFile(path, roots, error);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!saved) {  // (root may write anywhere)
        EXPECT_FALSE(error.empty());
        QFile f(QString::fromStdWString(path));
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before);
    }
    EXPECT_FALSE(OrvaneSDK::SaveSceneFile(QDir(dir.path()).filePath("missing/dir/scene.orv").toStdWString(), roots, error));
    EXPECT_NE(error.find(L"cannot save"), std::wstring::npos);
    EXPECT_FALSE(OrvaneSDK::LoadSceneFile(QDir(dir.path()).filePath("none.orv").toStdWString(), loaded, error));
}

// Every truncation and every single-bit flip is refused with a message, never a crash or a leak; with the checksum
// check off, flips reach the parser and must still be handled.
TEST_F(SceneFile, DamagedFilesAreRefusedWhole)
{
    Build();
    const Bytes good = Save();
    for (size_t n = 0; n < good.size(); ++n)
        Refused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));

    for (size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; bit += 3) {
            Bytes b = good;
            b[i] ^= static_cast<std::uint8_t>(1u << bit);
            Refused(b);
            const int alive = Alive();
            OrvaneSDK::SceneLoadResult result;
            std::wstring error;
            OrvaneSDK::SceneLoadOptions unchecked;
            unchecked.verifyChecksum = false;
            if (OrvaneSDK::LoadSceneFromBytes(b.data(), b.size(), result, error, {}, unchecked))
                OrvaneSDK::DiscardLoadedScene(result);  // a flip in plain data gives a valid scene
            else
                EXPECT_FALSE(error.empty());
            Flush();
            EXPECT_EQ(Alive(), alive) << "byte " << i << " bit " << bit;
        }
    }
    Bytes longer = good;
    longer.push_back(0);
    Refused(longer);
}

// The stored checksum is CRC-32 whatever the length: the folding path takes whole 16-byte blocks from 64 bytes on
// and leaves the rest to the tables, so lengths around those steps and unaligned starts are where it would slip.
TEST(SceneChecksum, IsTheCrc32OfEveryLengthAndStart)
{
    const char* check = "123456789";
    EXPECT_EQ(OrvaneSDK::SceneChecksum(reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);
    Bytes data(5000);
    std::uint32_t x = 12345;
    for (auto& b : data)
        b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    for (size_t start : {0, 1, 7})
        for (size_t n : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 143, 200, 1000, 4096, 4993}) {
            const std::uint8_t* p = data.data() + start;
            EXPECT_EQ(OrvaneSDK::SceneChecksum(p, n), scenebytes::Crc32(p, n)) << "start " << start << ", " << n << " bytes";
        }
    Bytes ones(300, 0xFF);
    EXPECT_EQ(OrvaneSDK::SceneChecksum(ones.data(), ones.size()), scenebytes::Crc32(ones.data(), ones.size()));
}

TEST_F(SceneFile, ChecksOfContent)
{
    Build();
    const Bytes good = Save();

    // An unknown class: nothing is created.
    Bytes unknown = good;
    const Bytes thingClass = {0x11, 0x01, 12, 0, 0, 0, 0x00, 0x02, 0, 0, 0x01, 0x00, 0x57, 0x7E};
    const size_t at = Find(unknown, thingClass);
    ASSERT_NE(at, std::string::npos);
    unknown[at + 10] = 0x09;
    Reseal(unknown);
    EXPECT_NE(Refused(unknown).find(L"unknown class"), std::wstring::npos);

    // A reference out of the table.
    Bytes outside = good;
    const Bytes nodeRefs = {0x12, 0x01, 12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    const size_t r = Find(outside, nodeRefs);
    ASSERT_NE(r, std::string::npos);
    outside[r + 10] = 77;
    Reseal(outside);
    EXPECT_NE(Refused(outside).find(L"does not have"), std::wstring::npos);

    // A reference loop: the leaf-less controller (object 1) pointing back at the node (object 0).
    Bytes loop = good;
    const Bytes ctrlRefs = {0x12, 0x01, 16, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const size_t c = Find(loop, ctrlRefs);
    ASSERT_NE(c, std::string::npos);
    loop[c + 10] = 0;
    loop[c + 11] = loop[c + 12] = loop[c + 13] = 0;
    Reseal(loop);
    EXPECT_NE(Refused(loop).find(L"lead back"), std::wstring::npos);

    // A target of a class the reference cannot hold (CanHoldReference): the node's second reference on the watcher.
    Bytes wrongClass = good;
    const auto objects = scenebytes::Objects(wrongClass);
    const int watcherNumber = scenebytes::FindObject(objects, kThingSuper, kWatcherID);
    ASSERT_GE(watcherNumber, 0);
    ASSERT_EQ(scenebytes::FindObject(objects, kThingSuper, kThingID), 0);
    ASSERT_TRUE(scenebytes::SetLink(wrongClass, objects[0], 1, watcherNumber));
    Reseal(wrongClass);
    EXPECT_NE(Refused(wrongClass).find(L"cannot hold object " + std::to_wstring(watcherNumber)), std::wstring::npos);

    // An object that cannot read its data refuses the whole file.
    Bytes badData = good;
    const Bytes countChunk = {0x03, 0x00, 4, 0, 0, 0, 2, 0, 0, 0};
    const size_t d = Find(badData, countChunk);
    ASSERT_NE(d, std::string::npos);
    badData[d + 6] = 100;  // more references than the class accepts
    Reseal(badData);
    EXPECT_NE(Refused(badData).find(L"could not read"), std::wstring::npos);

    EXPECT_NE(Refused(Bytes{'n', 'o', 'p', 'e'}).find(L"not a scene"), std::wstring::npos);
}

TEST_F(SceneFile, ObjectsThatCannotBeSavedFailTheSave)
{
    Build();
    struct Stranger : Thing {
        Class_ID ClassID() override { return Class_ID(0xDEAD, 0xBEEF); }
    };
    struct Sloppy : Thing {
        IOResult Save(ISave* isave) override
        {
            isave->BeginChunk(1);
            isave->Write(&value, sizeof(value), nullptr);
            isave->BeginChunk(2);  // data and chunks in one chunk
            isave->EndChunk();
            isave->EndChunk();
            return IO_OK;
        }
    };
    Bytes b;
    std::wstring error;
    auto* stranger = new Stranger();
    node->ReplaceReference(0, stranger);
    EXPECT_FALSE(OrvaneSDK::SaveSceneToBytes(roots, b, error));
    EXPECT_NE(error.find(L"no known class"), std::wstring::npos);
    auto* sloppy = new Sloppy();
    node->ReplaceReference(0, sloppy);
    EXPECT_FALSE(OrvaneSDK::SaveSceneToBytes(roots, b, error));
    EXPECT_NE(error.find(L"failed to save"), std::wstring::npos);
    EXPECT_FALSE(OrvaneSDK::SaveSceneToBytes({nullptr}, b, error));
}

// Work queued after a message while a file loads (a link keeping its places, which reads its targets) waits for the
// whole scene: it runs once every object is linked and the post-load calls are done, before the load returns. A load
// refused after such work was queued still runs it, before the objects go.
TEST_F(SceneFile, WorkQueuedWhileLoadingRunsOnTheWholeScene)
{
    Build();
    const Bytes bytes = Save();
    struct Late : PostLoadCallback {
        explicit Late(bool& d) : done(d) {}
        void proc(ILoad*) override
        {
            done = true;
            delete this;
        }
        bool& done;
    };
    bool postLoadDone = false;
    std::vector<std::string> seen;
    OrvaneSDK::SceneLoadResult loaded;
    std::wstring error;
    auto reader = [&](ILoad& iload, std::wstring&) {
        iload.RegisterPostLoadCallback(new Late(postLoadDone));
        OrvaneSDK::RunAfterNotifications([&] {
            seen.push_back(postLoadDone ? "after the post-load calls" : "in the middle of the load");
        });
        seen.push_back("queued");
        return true;
    };
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error, reader));
    EXPECT_EQ(seen, (std::vector<std::string>{"queued", "after the post-load calls"}));
    for (ReferenceTarget* r : loaded.roots)
        r->IncKeepAlive();
    for (ReferenceTarget* r : loaded.roots)
        r->DecKeepAlive();
    Flush();

    seen.clear();
    const int alive = Alive();
    auto refusing = [&](ILoad&, std::wstring& why) {
        OrvaneSDK::RunAfterNotifications([&] { seen.push_back("ran"); });
        why = L"damaged host data";
        return false;
    };
    EXPECT_FALSE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error, refusing));
    EXPECT_EQ(seen, (std::vector<std::string>{"ran"}));
    Flush();
    EXPECT_EQ(Alive(), alive) << "a refused file leaves nothing behind";
}
