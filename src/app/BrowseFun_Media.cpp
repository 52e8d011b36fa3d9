// The media side of BrowseFun: the camera, push, recording and player page
// functions and the stop of a window's media. This window kind has no
// camera pipeline yet: no media function is registered, and a stop finds
// nothing running.
#include "app/BrowseFun.h"

void BrowseFun::AddMediaFunctions(PageFunctionList& list) { (void)list; }

void BrowseFun::stopAll(std::function<void(int)> done) {
  // No camera window: nothing to stop, so the completion runs at once.
  if (done) done(0);
}
