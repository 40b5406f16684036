// The world matrices an animation apply keeps over many times while it writes keys node after node, and the
// reference messages switched off around its writes.
#pragma once

#include <orvane/node.h>
#include <orvane/nodetmkeeper.h>
#include <orvane/ref.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Veltrik::AnimManagerImpl {

// Reference messages off for the lifetime of the object (also when an exception leaves the scope).
struct RefMsgsOff {
    RefMsgsOff() { DisableRefMsgs(); }
    ~RefMsgsOff() { EnableRefMsgs(); }
    RefMsgsOff(const RefMsgsOff&) = delete;
    RefMsgsOff& operator=(const RefMsgsOff&) = delete;
};

// World matrices of nodes at many times, kept for the span of an apply that writes keys over time: installed as the
// nodes' keeper (orvane/nodetmkeeper.h), it is asked whenever a node's own cache (one time) misses and keeps what
// the node then evaluates. Whatever reads a node at a key time (a parent for its children's keys, a constraint's
// targets in its SetValue, a chain's root parent and goal in its solve) so evaluates it once per time for the whole
// apply instead of once per node written and key. A node's matrices go where its own cache is dropped (the node
// tells the keeper): on the change messages that reach it, on a new controller or parent, on its deletion.
// Writes made with reference messages off tell nobody, hence:
//  - while messages are off outside a declared loop, nothing is answered or kept;
//  - a loop writing an element's keys with messages off is declared (Writes): before it, with messages on, the
//    element's change message is sent; every node it reaches (the element's dependents, all of them: each one's own
//    cache drops) loses its matrices and is marked, and during the loop the marked nodes' matrices are neither
//    answered nor kept, while every other node's are (the element's tracks cannot move them). The caller's change
//    message after the loop drops the marked nodes' matrices again;
//  - a stretch that changes transforms without any message (the layers' loop switching layers) silences it
//    (Silence) and clears it.
class WorldCache final : public INodeTMKeeper {
    enum class Mode { Open, Collecting, Writing, Silent };

public:
    const Matrix3* Find(INode* n, TimeValue t, Interval& valid) override
    {
        auto it = worlds.find(n);
        if (it == worlds.end() || !Answers(it->second))
            return nullptr;
        Kept& kept = it->second;
        const size_t i = kept.IndexOf(t);
        if (i == kept.times.size() || kept.times[i] != t)
            return nullptr;
        valid = kept.entries[i].valid;
        return &kept.entries[i].tm;
    }
    void Offer(INode* n, TimeValue t, const Matrix3& tm, const Interval& valid) override
    {
        if (mode == Mode::Silent || mode == Mode::Collecting || (mode != Mode::Writing && !RefMsgsEnabled()))
            return;
        Kept& kept = worlds[n];
        if (mode == Mode::Writing && kept.dependent)
            return;
        const size_t i = kept.IndexOf(t);
        if (i < kept.times.size() && kept.times[i] == t) {
            kept.entries[i] = {tm, valid};
            return;
        }
        kept.times.insert(kept.times.begin() + static_cast<std::ptrdiff_t>(i), t);
        kept.entries.insert(kept.entries.begin() + static_cast<std::ptrdiff_t>(i), Entry{tm, valid});
    }
    void Dropped(INode* n) override
    {
        auto it = worlds.find(n);
        if (mode == Mode::Collecting) {
            Kept& kept = it == worlds.end() ? worlds[n] : it->second;
            kept.Forget();
            if (!kept.dependent) {
                kept.dependent = true;
                dependents.push_back(n);
            }
            return;
        }
        if (it == worlds.end())
            return;
        // A dependent of the element being written keeps its mark until the loop ends.
        if (it->second.dependent)
            it->second.Forget();
        else
            worlds.erase(it);
    }

    // True while this cache is the nodes' keeper.
    bool Installed() const { return GetNodeTMKeeper() == this; }
    // n's matrices, and those of everything below it.
    void Drop(INode* n)
    {
        if (!n || worlds.empty())
            return;
        Dropped(n);
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            Drop(n->GetChildNode(i));
    }
    // True during a declared loop when n moves with the element's writes (its matrices are not kept then).
    bool MovesWithWrites(INode* n) const
    {
        if (mode != Mode::Writing)
            return false;
        auto it = worlds.find(n);
        return it != worlds.end() && it->second.dependent;
    }
    // True during a declared loop that keeps matrices (the element's dependents marked, see MovesWithWrites).
    bool Writing() const { return mode == Mode::Writing; }
    // A number of its own for every declared loop (the marks stay what they are for the span of one).
    unsigned long long WritesSerial() const { return writesSerial; }
    // True where nothing is answered or kept: silenced (transforms change without messages), or while a declared
    // loop's message goes out.
    bool Silenced() const { return mode == Mode::Silent || mode == Mode::Collecting; }
    // Every kept matrix (a declared loop's marks stay until it ends).
    void Clear()
    {
        for (auto it = worlds.begin(); it != worlds.end();)
            if (it->second.dependent) {
                it->second.Forget();
                ++it;
            } else {
                it = worlds.erase(it);
            }
    }

    // A loop writing element's keys (reference messages off for the lifetime of the object), see above. Declared
    // while messages are already off (its message would reach nobody), while silenced, without an element or with
    // the cache not installed, nothing is answered or kept during it.
    class Writes {
    public:
        Writes(WorldCache& c, ReferenceTarget* element) : cache(c), before(c.mode)
        {
            ++cache.writesSerial;
            if (element && cache.mode == Mode::Open && RefMsgsEnabled() && cache.Installed()) {
                cache.mode = Mode::Collecting;
                element->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
                cache.mode = Mode::Writing;
            } else {
                cache.mode = Mode::Silent;
            }
            off.emplace();
        }
        ~Writes()
        {
            off.reset();
            if (cache.mode == Mode::Writing)
                cache.Unmark();
            cache.mode = before;
        }
        Writes(const Writes&) = delete;
        Writes& operator=(const Writes&) = delete;

    private:
        WorldCache& cache;
        Mode before;
        std::optional<RefMsgsOff> off;
    };
    // Nothing answered or kept for the lifetime of the object.
    class Silence {
    public:
        explicit Silence(WorldCache& c) : cache(c), before(c.mode) { cache.mode = Mode::Silent; }
        ~Silence() { cache.mode = before; }
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;

    private:
        WorldCache& cache;
        Mode before;
    };

private:
    struct Entry {
        Matrix3 tm;
        Interval valid;
    };
    // A node's matrices by time (sorted; times are mostly asked in order, so the place after the last one asked is
    // tried first).
    struct Kept {
        std::vector<TimeValue> times;
        std::vector<Entry> entries;
        size_t hint = 0;
        bool dependent = false;
        size_t IndexOf(TimeValue t)
        {
            const size_t n = times.size();
            size_t i = hint;
            if (i < n && times[i] == t)
                return i;
            if (i + 1 < n && times[i + 1] == t)
                return hint = i + 1;
            if (n == 0 || times[n - 1] < t)
                return hint = n;
            return hint = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
        }
        void Forget()
        {
            times.clear();
            entries.clear();
            hint = 0;
        }
    };
    bool Answers(const Kept& kept) const
    {
        switch (mode) {
        case Mode::Open: return RefMsgsEnabled();
        case Mode::Writing: return !kept.dependent;
        default: return false;
        }
    }
    // The loop's end: the marked nodes go, marks and all (nothing was kept for them since the mark).
    void Unmark()
    {
        for (INode* n : dependents)
            worlds.erase(n);
        dependents.clear();
    }

    std::unordered_map<INode*, Kept> worlds;
    std::vector<INode*> dependents;
    Mode mode = Mode::Open;
    unsigned long long writesSerial = 0;
};

}  // namespace Veltrik::AnimManagerImpl
