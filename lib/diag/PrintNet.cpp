/*
 * Sends a text, with its terminating zero, to the lowest-numbered pseudo-terminal from 0 to 19
 * that opens.
 */
#include "diag.h"

#include "libc.h"

extern "C" void PrintNet(const char* text) {
  if (text == 0) return;
  char path[16];
  for (int i = 0; i < DIAG_TERMINALS; ++i) {
    TAP_SPrint(path, "/dev/pts/%d", i);
    const int fd = open(path, LIBC_O_RDWR);
    if (fd < 0) continue;
    write(fd, text, strlen(text) + 1);
    close(fd);
    return;
  }
}
