// Window objects for the plain controls of a dialog, made when it opens
// (each deletes itself with its window), for code that does not work with
// the label classes themselves.
#pragma once

#include <windows.h>

namespace ox {

// Makes control an HTML label (CVXHTMLLabel); FALSE when it has a window
// object already or cannot be taken over.
BOOL AttachHtmlLabel(HWND control);
// Gives a control without a window object one: a static whose text begins
// with "id.ex." an HTML label, another text or icon static a label
// (CVXLabel), a check box, radio or group box a transparent button; other
// controls keep none.
void AttachControlObject(HWND control);
// Sets the picture of a label (CVXLabel::SetImage); FALSE when control is
// no label or the bitmap cannot be loaded.
BOOL SetLabelImage(HWND control, const wchar_t* bitmapName, int fitMode);

}  // namespace ox
