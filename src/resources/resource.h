// Resource and control identifiers, shared by the resource script and the code.
#pragma once

// Dialogs
#define IDD_MAIN 103
// The main window's caption; tests find the running program by it.
#define MAIN_CAPTION "Focusgate v0.1 (Sablewren Pulgin)"

// The warning label's two texts: the template's, blinking while the voice changer is
// absent, and the one the dialog shows while Windows refuses the commands (the voice
// changer runs as administrator and Focusgate does not).
#define CHANGER_ABSENT_TEXT "Sablewren Voice Changer is not running!"
#define COMMANDS_REFUSED_TEXT "Sablewren runs as administrator, so must Focusgate"

// Icons
#define IDI_MAIN 107

// Bitmaps
#define IDB_OFF 146
#define IDB_ON 147

// Controls
#define IDC_IMAGE_ON 400
#define IDC_IMAGE_OFF 401
#define IDC_RUNNING_APPS 1004
#define IDC_REFRESH 1005
#define IDC_ADD 1006
#define IDC_MONITORED_APPS 1007
#define IDC_CLEAR 1008
