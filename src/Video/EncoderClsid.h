// The class id of the GDI+ image encoder for a MIME type.
#pragma once

#include <string>

#include "win32/imaging/gdiplus.h"

// "image/jpg" counts as "image/jpeg"; MIME types compare without regard to
// case. False when no encoder has that type.
bool GetEncoderClsid(const std::wstring& mime_type, CLSID* clsid);
