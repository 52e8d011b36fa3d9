/* Waits until it is killed; started under other programs' names. */
#include <unistd.h>

int main(void) {
  for (;;) pause();
}
