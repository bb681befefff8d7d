#pragma once

// Output rate the other side of a pseudo-terminal set on it (c_ospeed), or -1.
// Kept apart from <termios.h> users: it needs the kernel's termios2.
int simchipLineRate(int fd);
