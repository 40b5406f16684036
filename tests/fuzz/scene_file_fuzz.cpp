// libFuzzer target: scene-file loading must refuse or accept any bytes without crashing or leaking.
// The checksum check is off so that the fuzzer reaches the chunk and object parsers.
#include <orvane/classdir.h>
#include <orvane/iosave.h>
#include <orvane/scenefile.h>

#include <cstdint>
#include <vector>

namespace {

// A target with a count of references and a little data, as plug-in classes have.
class FuzzThing : public ReferenceTarget {
public:
    Class_ID ClassID() override { return Class_ID(0x46555A5A, 1); }
    int NumRefs() override { return static_cast<int>(refs.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs[static_cast<size_t>(i)] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i >= 0 && i < NumRefs())
            refs[static_cast<size_t>(i)] = t;
    }
    IOResult Load(ILoad* iload) override
    {
        IOResult r;
        ULONG nb = 0;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 1) {
                int n = 0;
                if (iload->Read(&n, sizeof(n), &nb) != IO_OK || n < 0 || n > 8)
                    return IO_ERROR;
                refs.assign(static_cast<size_t>(n), nullptr);
            } else if (iload->CurChunkID() == 2) {
                WStr s;
                if (iload->ReadWStringChunk(s) != IO_OK)
                    return IO_ERROR;
            }
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }
    std::vector<RefTargetHandle> refs{nullptr, nullptr};
};

class FuzzDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new FuzzThing(); }
    const MCHAR* ClassName() override { return L"FuzzThing"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x46555A5A, 1); }
    const MCHAR* Category() override { return L""; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzDesc desc;
    static bool registered = ClassDirectory::GetInstance().AddClass(&desc);
    (void)registered;
    OrvaneSDK::SceneLoadResult result;
    std::wstring error;
    OrvaneSDK::SceneLoadOptions options;
    options.verifyChecksum = false;
    if (OrvaneSDK::LoadSceneFromBytes(data, size, result, error, {}, options))
        OrvaneSDK::DiscardLoadedScene(result);
    OrvaneSDK::FlushDeferredDeletions();
    return 0;
}
