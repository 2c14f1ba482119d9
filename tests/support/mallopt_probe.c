// Preloaded into a program, writes each mallopt call it makes ("<param> <value>", one a line)
// to the file named by MALLOPT_PROBE_OUT, then passes the call on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int mallopt(int param, int value) {
  const char* out = getenv("MALLOPT_PROBE_OUT");
  if (out) {
    FILE* f = fopen(out, "a");
    if (f) {
      fprintf(f, "%d %d\n", param, value);
      fclose(f);
    }
  }
  int (*next)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "mallopt");
  return next ? next(param, value) : 0;
}
