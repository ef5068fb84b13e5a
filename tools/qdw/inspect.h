// What qdw tells about a drawing through the object model: the stored objects with their
// values, and a summary of sheets, views and entities.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"
#include "text_escape.h"

namespace qdw {

// Every object the file holds, in load order and by its number in the file (from 1, as
// references store it): its class and the values its record stores, each with the name and
// encoding its class declares for it (IDescribedRecord).
// The text goes to write in pieces as it is made; false when a write failed (write gives false
// then, and is not called again).
using Writer = std::function<bool(std::string_view piece)>;
bool WriteObjects(ILodestarFile* file, bool json, const Writer& write);

// Sheets with their views and extents, entity counts by class, and the header's facts.
std::string Summary(const std::string& path, ILodestarFile* file, IQuorvane* document, bool json);

// Index of the document's active sheet (0 when none is stored).
int ActiveSheetIndex(IQuorvane* document);
int SheetCount(IQuorvane* document);

}  // namespace qdw
