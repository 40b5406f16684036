// Small animatables for the kernel tests: a node-like target with a value, a name and any number of references,
// and a weak watcher built on the host's monitors.
#pragma once

#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/ref.h>
#include <orvane/refclasscheck.h>
#include <orvane/workedfromwatched.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt {

// Supplies the small classes that kernel tests build reference graphs from, and the fixture that
// registers them and resets host state around each test. Thing holds ordinary references and logs
// the messages that reach it, Attrib is a saved attribute, and Watcher looks at a target through a
// monitor. Their constructors and destructors move one shared live count, which a test compares
// with the baseline taken in SetUp to see that its objects are gone. For that comparison to hold,
// a test must first release what it kept alive and flush the deletion queue.
inline constexpr SClass_ID kThingSuper = REF_TARGET_CLASS_ID;
inline constexpr Class_ID kThingID{0x7E570001, 0x1};
inline constexpr SClass_ID kFloatSuper = CTRL_FLOAT_CLASS_ID;
// The same class id under another superclass: a different class.
inline constexpr Class_ID kTwinID = kThingID;
inline constexpr Class_ID kAttribID{0x7E570002, 0x2};
inline constexpr Class_ID kWatcherID{0x7E570003, 0x3};

// One NotifyRefChanged call. The pointers are not owned and can outlive their objects, so compare
// them but do not follow them after a deletion.
struct Received {
    ReferenceMaker* receiver;
    RefTargetHandle from;
    RefMessage message;
    PartID part;
};

// The static sits inside an inline function, so every source file that includes this header shares
// one log. SetUp clears it after its flush, which keeps messages from earlier deletions out of the
// test.
inline std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}
// Never set back to zero between tests, so compare it with the baseline and not with 0.
inline int& Alive()
{
    static int n = 0;
    return n;
}

// A reference target with `numRefs` references, a value and a name that it saves, and a message log.
class Thing : public ReferenceTarget, public IRefClassCheck {
public:
    // numRefs must not be negative: the cast to size_t would turn -1 into an enormous slot count.
    explicit Thing(int numRefs = 2, SClass_ID super = kThingSuper) : refs(static_cast<size_t>(numRefs), nullptr), super(super)
    {
        ++Alive();
    }
    ~Thing() override
    {
        // Has to run here, while refs and this class's overrides still exist; from a base
        // destructor, virtual calls would no longer reach this SetReference.
        DeleteAllRefsFromMe();
        --Alive();
    }

    Class_ID ClassID() override { return kThingID; }
    SClass_ID SuperClassID() override { return super; }
    void GetClassName(WStr& s) override { s = super == kThingSuper ? L"Thing" : L"Twin"; }
    int NumRefs() override { return static_cast<int>(refs.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs[static_cast<size_t>(i)] : nullptr; }
    // A bare store that ignores an index out of range. Graphs are linked with ReplaceReference, so
    // that dependents are tracked too.
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i >= 0 && i < NumRefs())
            refs[static_cast<size_t>(i)] = t;
    }
    // Sub-animatables and references are the same slots, so sub number 1 is also reference number
    // 1.
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    int SubNumToRefNum(int i) override { return i; }
    // A watcher is never a thing's reference: a file that links one there is damaged.
    BOOL CanHoldReference(int, ReferenceTarget* t) override { return t->ClassID() != kWatcherID; }
    void* GetInterface(ULONG id) override
    {
        // The cast comes before the conversion to void*, because the interface base lies at
        // another address than the object's start.
        return id == REF_CLASS_CHECK_INTERFACE ? static_cast<IRefClassCheck*>(this) : ReferenceTarget::GetInterface(id);
    }

    RefResult NotifyRefChanged(const Interval&, RefTargetHandle from, PartID& part, RefMessage msg, BOOL) override
    {
        // Logged before answering, so the entry exists whatever result a test has put in answer.
        Log().push_back({this, from, msg, part});
        if (msg == REFMSG_TARGET_DELETED)
            ++targetDeleted;
        return answer;
    }
    void RefAdded(RefMakerHandle) override { ++added; }
    void RefDeleted() override { ++deleted; }

    IOResult Save(ISave* isave) override
    {
        ULONG nb = 0;
        isave->BeginChunk(0x0001);
        isave->Write(&value, sizeof(value), &nb);
        isave->EndChunk();
        isave->BeginChunk(0x0002);
        isave->WriteWString(name.c_str());
        isave->EndChunk();
        // Only the number of slots is written here, not the targets; Load needs it to size refs.
        const int count = NumRefs();
        isave->BeginChunk(0x0003);
        isave->Write(&count, sizeof(count), &nb);
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override
    {
        IOResult r;
        ULONG nb = 0;
        while ((r = iload->OpenChunk()) == IO_OK) {
            switch (iload->CurChunkID()) {
            case 0x0001:
                if (iload->Read(&value, sizeof(value), &nb) != IO_OK)
                    return IO_ERROR;
                break;
            case 0x0002: {
                WStr s;
                if (iload->ReadWStringChunk(s) != IO_OK)
                    return IO_ERROR;
                name = s;
                break;
            }
            case 0x0003: {
                int count = 0;
                // Checked before the resize: a damaged count of -1 would become a huge size, and
                // anything above 64 is refused as well.
                if (iload->Read(&count, sizeof(count), &nb) != IO_OK || count < 0 || count > 64)
                    return IO_ERROR;
                // Overwrites the slots with null without releasing what they held, so Load expects
                // a freshly created object.
                refs.assign(static_cast<size_t>(count), nullptr);
                break;
            }
            }
            // A chunk with an unknown id matches no case and is simply closed, which skips it.
            iload->CloseChunk();
        }
        // IO_END means the chunks ran out, which is the normal finish; any other code goes to the
        // caller.
        return r == IO_END ? IO_OK : r;
    }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        // Passing super on keeps the copy of a Twin reporting the float superclass. The answer and
        // the counters start fresh.
        auto* c = new Thing(NumRefs(), super);
        c->value = value;
        c->name = name;
        for (int i = 0; i < NumRefs(); ++i)
            c->ReplaceReference(i, remap.CloneRef(GetReference(i)));
        // Custom attributes are not copied in this method, so they depend on this call.
        BaseClone(this, c, remap);
        return c;
    }

    std::vector<RefTargetHandle> refs;
    SClass_ID super;
    RefResult answer = REF_SUCCEED;
    int value = 0;
    std::wstring name;
    int added = 0, deleted = 0, targetDeleted = 0;
};

class Attrib : public CustAttrib {
public:
    Attrib() { ++Alive(); }
    ~Attrib() override { --Alive(); }
    Class_ID ClassID() override { return kAttribID; }
    const MCHAR* GetName() override { return L"Limb"; }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new Attrib();
        c->weight = weight;
        BaseClone(this, c, remap);
        return c;
    }
    IOResult Save(ISave* isave) override
    {
        ULONG nb = 0;
        isave->BeginChunk(0x10);
        isave->Write(&weight, sizeof(weight), &nb);
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override
    {
        ULONG nb = 0;
        IOResult r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 0x10 && iload->Read(&weight, sizeof(weight), &nb) != IO_OK)
                return IO_ERROR;
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }
    float weight = 0.5f;
};

// Watches one target weakly through a monitor and exposes it as an indirect reference.
class Watcher : public ReferenceTarget, public IRefTargMonitor, public IIndirectReferenceMaker, public IWorkedFromWatched {
public:
    Watcher() { ++Alive(); }
    ~Watcher() override
    {
        // Stays in force to the end of the destructor, so the monitor is deleted with the hold
        // suspended. The monitor was built on this watcher and must go before it.
        OrvaneSDK::HoldSuspend suspend;
        if (monitor)
            monitor->DeleteThis();
        --Alive();
    }
    Class_ID ClassID() override { return kWatcherID; }
    void* GetInterface(ULONG id) override
    {
        if (id == INDIRECT_REFERENCE_MAKER_INTERFACE)
            return static_cast<IIndirectReferenceMaker*>(this);
        if (id == REFTARG_MONITOR_INTERFACE)
            return static_cast<IRefTargMonitor*>(this);
        if (id == WORKED_FROM_WATCHED_INTERFACE)
            return static_cast<IWorkedFromWatched*>(this);
        return ReferenceTarget::GetInterface(id);
    }
    void Watch(RefTargetHandle t)
    {
        // The first call makes the monitor and later calls only retarget it, so a pointer taken
        // from the monitor stays usable across calls.
        if (!monitor)
            monitor = new RefTargMonitorRefMaker(*this, t);
        else
            monitor->SetRef(t);
    }
    RefTargetHandle Watched() { return monitor ? monitor->GetRef() : nullptr; }

    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle, PartID&, RefMessage message, bool fromTarget,
                                       bool) override
    {
        // Messages that do not come from the watched target are left out of seen.
        if (fromTarget)
            seen.push_back(message);
        return REF_SUCCEED;
    }
    // Carries an enumeration that arrives at the monitor on to the watcher and its dependents.
    int ProcessEnumDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }
    ReferenceMaker* MonitorHolder() override { return this; }
    void WorkedFromWatched(RefTargetHandle, std::vector<ReferenceTarget*>& out) override
    {
        out.insert(out.end(), worked.begin(), worked.end());
    }

    int NumIndirectRefs() override { return 1; }
    RefTargetHandle GetIndirectReference(int i) override { return i == 0 ? Watched() : nullptr; }
    void SetIndirectReference(int i, RefTargetHandle t) override
    {
        if (i == 0)
            Watch(t);
    }

    // Owned: made by the first Watch, deleted in the destructor, null until then.
    RefTargMonitorRefMaker* monitor = nullptr;
    std::vector<ReferenceTarget*> worked;  // what the watcher says it works out of the watched object
    std::vector<RefMessage> seen;
};

// T needs a default constructor for Create. ID is taken by reference, so it must name a constant
// with static storage; the name pointer is kept uncopied, so pass a literal.
template <class T, SClass_ID Super, const Class_ID& ID>
class SimpleDesc : public ClassDesc2 {
public:
    explicit SimpleDesc(const MCHAR* name) : name(name) {}
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL) override { return new T(); }
    const MCHAR* ClassName() override { return name; }
    SClass_ID SuperClassID() override { return Super; }
    Class_ID ClassID() override { return ID; }
    const MCHAR* Category() override { return L"Tests"; }
    const MCHAR* InternalName() override { return name; }

private:
    const MCHAR* name;
};

class Twin : public Thing {
public:
    Twin() : Thing(2, kFloatSuper) {}
};

// Registers the test classes once and empties the undo buffer and the deletion queue around every test.
class KernelTest : public ::testing::Test {
protected:
    // Runs once for each derived suite. The descriptors are static because the directory keeps
    // their addresses, and adding the same descriptor again is accepted.
    static void SetUpTestSuite()
    {
        static SimpleDesc<Thing, kThingSuper, kThingID> thing(L"Test Thing");
        static SimpleDesc<Twin, kFloatSuper, kTwinID> twin(L"Test Twin");
        static SimpleDesc<Attrib, CUST_ATTRIB_CLASS_ID, kAttribID> attrib(L"Test Attrib");
        static SimpleDesc<Watcher, kThingSuper, kWatcherID> watcher(L"Test Watcher");
        ClassDirectory& dir = ClassDirectory::GetInstance();
        dir.AddClass(&thing);
        dir.AddClass(&twin);
        dir.AddClass(&attrib);
        dir.AddClass(&watcher);
    }
    void SetUp() override
    {
        // The undo buffer is emptied before the queue is flushed, since undo records can keep
        // objects alive. The baseline comes last, so it counts only what survives the cleanup.
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::FlushDeferredDeletions();
        Log().clear();
        baseline = Alive();
    }
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::FlushDeferredDeletions();
    }
    // Lets the host delete whatever nothing holds any more.
    static void Flush() { OrvaneSDK::FlushDeferredDeletions(); }
    // Drops a test's own hold on a root so that it can go.
    static void Drop(ReferenceTarget* t)
    {
        // Do not use t after this unless something else still holds it.
        t->DecKeepAlive();
        Flush();
    }
    // A new thing kept alive by the test, the way the scene keeps its nodes.
    static Thing* Root(int numRefs = 2)
    {
        // Pair with Drop or DecKeepAlive, or the live count stays above the baseline.
        auto* t = new Thing(numRefs);
        t->IncKeepAlive();
        return t;
    }
    int baseline = 0;
};

}  // namespace kt
