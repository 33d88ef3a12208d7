// Where the test helpers are, by job; include the header you need, or this one for all
// of them. Free of the test framework, so the demo and the benchmarks use them too.
//   Waiting.h          pumping until something holds, quiet periods, a window in front
//   Timing.h           the performance counter, a stopwatch, percentiles and medians
//   ChildProcess.h     processes a test owns, programs built beside it, scratch folders
//   StandInChanger.h   the stand-in voice changer and the commands it logged
//   FocusgateWindow.h  Focusgate.exe as a process, its window read and driven from outside
//   TestApps.h         TestApp copies as the user's applications
//   FramedApps.h       a stand-in frame host and the packaged apps inside its frames
//   Stage.h            one scene of applications, the stand-in and Focusgate
//   Text.h             UTF-8 and UTF-16, payloads joined
//   InProcessDialog.h  the main dialog created inside the test process
//   ChangerWindow.h    in-process peers: a voice changer window and a notify window
#pragma once

#include "ChildProcess.h"
#include "FocusgateWindow.h"
#include "StandInChanger.h"
#include "Text.h"
#include "Timing.h"
#include "Waiting.h"
