// The client executable: every process of the client starts here.
#include "include/cef_module_entry.h"

int main(int argc, char** argv) {
  QuorvexMain(argc, argv);
  return 0;
}
