// Built as a shared library and stripped: HiddenFrame keeps no symbol, so a
// crash below it shows a frame that the call stack must skip unnumbered.
namespace {

volatile int g_counter = 0;

__attribute__((noinline)) int HiddenFrame(int (*callback)(int), int value) {
  int result = callback(value + 1);
  return result + g_counter;  // keeps this frame off a tail call
}

}  // namespace

extern "C" __attribute__((visibility("default"), noinline)) int StrippedEntry(int (*callback)(int),
                                                                             int value) {
  int result = HiddenFrame(callback, value);
  return result * 2 + g_counter;
}
