// Holding the calls queued with OrvaneSDK::RunAfterNotifications (orvane/ref.h) over a stretch of many messages.
//
// Such a call (a panel's picker looking again at its node's keys, say) runs once the outermost NotifyDependents in
// progress has returned. While an AfterNotificationsHold lives, the queued calls wait instead: they run, in the order
// queued, when the outermost hold ends (once no message is being sent), so a stretch that sends many messages (a
// file's load) has them run once, on the final state, instead of after every message. Holds nest; a call queued
// with no hold and no message in progress still runs at once.
#pragma once

namespace OrvaneSDK {

class AfterNotificationsHold {
public:
    AfterNotificationsHold();
    ~AfterNotificationsHold();
    AfterNotificationsHold(const AfterNotificationsHold&) = delete;
    AfterNotificationsHold& operator=(const AfterNotificationsHold&) = delete;
};

}  // namespace OrvaneSDK
