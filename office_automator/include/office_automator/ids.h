// Identities of the embedding server and of the display control it hosts.
#pragma once

#include "platform/guid.h"

namespace oa {

QDW_CLSID(QuorvaneOfficeAutomatorDocument, "{C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB}");
inline constexpr char16_t kProgId[] = u"QuorvaneOfficeAutomator.Document";
// The document's automation interface (late bound: no type library).
inline constexpr IID IID_IQuorvaneOfficeAutomator =
    platform::Guid("{5F43753E-92E4-45C5-AA08-2E99E0A28DD5}");
// The viewer's display control.
QDW_CLSID(DisplayControl, "{3210C390-2125-46DF-A99D-3398F70F9483}");
// The control's events (finishing of open, save, markup and print).
inline constexpr IID DIID_DisplayControlEvents =
    platform::Guid("{3210C391-2125-46DF-A99D-3398F70F9483}");

}  // namespace oa
