// hold_open FILE READY: holds FILE open as another program would, without letting anyone
// delete or rename it, writes the file READY, and lets go when its standard input ends.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: hold_open FILE READY\n");
    return 2;
  }
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "hold_open: %s: cannot open (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  FILE* ready = fopen(argv[2], "w");
  if (ready == nullptr) {
    CloseHandle(held);
    return 1;
  }
  fclose(ready);
  while (getchar() != EOF) {
  }
  CloseHandle(held);
  return 0;
}
