// The single instances of the shared state and lists.
#include "core/SharedState.h"

SharedState sharedState;
AppList runningApps;
AppList monitoredApps;
CRITICAL_SECTION listLock;
