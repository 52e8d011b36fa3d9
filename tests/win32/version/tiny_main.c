/* A minimal executable for the file-version tests. */
int main(void) { return 0; }
