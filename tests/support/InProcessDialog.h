// Focusgate's main dialog created in the calling thread, as wWinMain creates it, for
// tests and tools that must reach inside the program: its shared state, its seams,
// its lists and its answers.
#pragma once

#include <windows.h>

#include "Waiting.h"

// Resets the shared state and sets up the lock and the bitmaps as wWinMain does; the
// dialog's initialisation then starts the workers. The program's resources must be
// linked into the executable. On scope exit the dialog is destroyed, the workers are
// waited for and the lock and bitmaps are released.
class InProcessDialog {
public:
    InProcessDialog();
    ~InProcessDialog();
    InProcessDialog(const InProcessDialog&) = delete;
    InProcessDialog& operator=(const InProcessDialog&) = delete;

    // Creates the dialog and shows it; false when it cannot be created.
    bool Create();
    HWND Get() const { return dialog; }
    // Destroys the dialog and waits, pumping, for both workers to end: their last sends
    // to this thread are answered meanwhile. False when one still runs at the deadline.
    bool Destroy(DWORD timeoutMs = DEFAULT_DEADLINE_MS);

private:
    HWND dialog = nullptr;
};
