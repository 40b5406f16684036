// Keep: holds a reference target alive for the length of a test (its keep-alive count), then lets the host delete
// it: the count is dropped and the deferred deletions are flushed when the Keep goes out of scope.
#pragma once

#include <orvane/ref.h>

namespace testsupport {

class Keep {
public:
    explicit Keep(ReferenceTarget* t) : t(t) { t->IncKeepAlive(); }
    ~Keep()
    {
        t->DecKeepAlive();
        OrvaneSDK::FlushDeferredDeletions();
    }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

private:
    ReferenceTarget* t;
};

}  // namespace testsupport
