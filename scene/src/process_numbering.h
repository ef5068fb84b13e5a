// Segment numbers that run on through every document a process builds. The viewer numbers
// hyperlink segments ("HyperLink%d") and text style segments ("text--%d") for the whole process,
// so that their names stay unique in its one segment tree whatever was loaded before; this is
// the only state of the scene builder that outlives a build. Like the builds, it assumes one
// load at a time.
#pragma once

namespace scene {

// The number of the next hyperlink segment (from 1), and using it up.
long NextHyperLinkNumber();
void UseHyperLinkNumber();
// A new text style segment number (from 1), and the last one given (0 before the first).
long long NewTextStyleNumber();
long long LastTextStyleNumber();

}  // namespace scene
