// Program settings read from "config.ini" outside the window.
#pragma once

// The AP mode ("ap_state" checked): images may be written to the M4 core.
bool ApModeOn();
