/*
 * Pure functions of the message count and a few flags: they compute the window's shape, the
 * enabled actions and the next flash step, and keep no state between calls.
 */
#include "app/mainrules.h"

namespace app {

Layout ShowLayout(int messageCount) {
    if (messageCount > 0)
        return {true, true, false, kAttPanelHeight};
    return {false, true, true, kMemoPanelHeight + 20};
}

Layout HideLayout(int messageCount) {
    if (messageCount > 0)
        return {true, false, false, kAttPanelHeight - kMemoPanelHeight};
    return {false, false, false, 0};
}

ActionStates MainActionListUpdate(int messageCount, int currentMessage, bool inCall,
                                  bool memoHasLines) {
    ActionStates a;
    a.history = memoHasLines;
    a.exit = messageCount == 0;
    a.toTray = messageCount == 0;
    a.config = messageCount == 0 && !inCall;
    a.message = messageCount > 0;
    // Indexes start at 0: with three messages, next is enabled at 0 and 1, prev at 1 and 2.
    a.next = messageCount > 0 && currentMessage < messageCount - 1;
    a.prev = messageCount > 0 && currentMessage > 0;
    return a;
}

int NextFlashStep(int step) {
    ++step;
    return step > 6 ? 0 : step;
}

} // namespace app
