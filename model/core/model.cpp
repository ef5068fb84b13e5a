// The object model's library anchor: families add their classes beside it.
#include "model/core/release_links.h"
