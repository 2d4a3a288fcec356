#pragma once

// The system's requests to end the program, taken as the user closing the
// window.

class QWidget;

// From now on a request of the system to end the program (on Linux SIGTERM,
// SIGHUP and SIGINT) closes window as the user closing it does: a running
// target is asked to end and the settings are written, then the program
// ends. Where the system sends a window program no such request (Windows),
// nothing. Call once, from the GUI thread, after the window exists.
void closeOnEndRequests(QWidget *window);
