/* Preloaded (LD_PRELOAD) into the programs the start benchmark runs and
   into every process they start: notes when a process has its libraries
   loaded and linked, which is when the first initialisers run. One line per
   process, "<pid> <seconds since the epoch> <executable>", appended to the
   file QUORVEX_BENCH_PROBE names. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor(101))) static void NoteLinked(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const char* path = getenv("QUORVEX_BENCH_PROBE");
  if (path == NULL || path[0] == '\0') return;
  char exe[512];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = '\0';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  dprintf(fd, "%d %lld.%09ld %s\n", (int)getpid(), (long long)now.tv_sec, now.tv_nsec, exe);
  close(fd);
}
