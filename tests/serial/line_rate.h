#pragma once
// The output rate the line behind a terminal descriptor is set to, in bits per second, read with
// the rate-exact ioctl (a pseudo-terminal's master reports its slave's settings). -1 on failure.

int LineRate(int fd);

// Sets the line behind fd to another rate, so a test can see whether the program sets it again.
bool SetLineRate(int fd, int bitsPerSecond);
