// Broadcast notifications: the registry of listeners by code.
#include <orvane/notify.h>

#include <vector>

namespace {

struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
    unsigned long long serial;  // order of registration; a broadcast calls those older than itself
    bool alive;
};

struct Registry {
    std::vector<Registration> entries;
    unsigned long long nextSerial = 1;
    int broadcasting = 0;

    // Dead entries are removed only when no broadcast walks the list.
    void Compact()
    {
        if (broadcasting > 0)
            return;
        std::vector<Registration> kept;
        kept.reserve(entries.size());
        for (const Registration& r : entries)
            if (r.alive)
                kept.push_back(r);
        entries.swap(kept);
    }
};

// Allocated once and never freed: listeners may unregister while the program shuts down.
Registry& Reg()
{
    static Registry* reg = new Registry();
    return *reg;
}

}  // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    if (!proc)
        return FALSE;
    Registry& r = Reg();
    for (const Registration& e : r.entries)
        if (e.alive && e.proc == proc && e.param == param && e.code == code)
            return TRUE;
    r.entries.push_back({proc, param, code, r.nextSerial++, true});
    return TRUE;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    Registry& r = Reg();
    int found = FALSE;
    for (Registration& e : r.entries)
        if (e.alive && e.proc == proc && e.param == param && e.code == code) {
            e.alive = false;
            found = TRUE;
        }
    r.Compact();
    return found;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param)
{
    Registry& r = Reg();
    int found = FALSE;
    for (Registration& e : r.entries)
        if (e.alive && e.proc == proc && e.param == param) {
            e.alive = false;
            found = TRUE;
        }
    r.Compact();
    return found;
}

void BroadcastNotification(int code, void* callParam)
{
    Registry& r = Reg();
    const unsigned long long limit = r.nextSerial;
    ++r.broadcasting;
    // Index-based walk: listeners may append while we go; those are newer than limit and not called.
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const Registration e = r.entries[i];
        if (!e.alive || e.serial >= limit || (e.code != code && e.code != NOTIFY_ALL_CODES))
            continue;
        NotifyInfo info;
        info.intcode = code;
        info.callParam = callParam;
        e.proc(e.param, &info);
    }
    --r.broadcasting;
    r.Compact();
}

namespace OrvaneSDK {
int NumNotificationRegistrations()
{
    int n = 0;
    for (const Registration& e : Reg().entries)
        if (e.alive)
            ++n;
    return n;
}
}  // namespace OrvaneSDK
