// GetMediaModule for test programs that link the media code itself: the
// module's entry in the same program, no module file.
#include "Video/MediaModule.h"

MediaModule* GetMediaModule() { return QuorvexMediaModule(); }
