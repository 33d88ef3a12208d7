// A fault in the program's own code ends the program as an unhandled one does, wherever
// it happens.
#pragma once

// Wine catches and drops a fault inside a window procedure that runs for a message sent
// from another thread or process (the workers' UM_ messages, a command from another
// program), and the program runs on from half a handler. Called first thing in each
// program's entry point, this makes such a fault end the program: the system's crash
// report (under Wine its debugger's, with our functions and lines), then the end of the
// process with the fault's code.
void CrashOnFaultInOwnCode();
