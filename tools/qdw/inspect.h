// What qdw tells about a drawing through the object model: the stored objects with their
// values, and a summary of sheets, views and entities.
#pragma once

#include <string>

#include "orvexqdw/model.h"
#include "orvexqdw/persistence.h"

namespace qdw {

// Every object the file holds, in load order: its class and the values its record stores,
// decoded from the record as its class writes it (strings, object references, and numbers
// by their stored width).
std::string DumpObjects(ILodestarFile* file, bool json);

// Sheets with their views and extents, entity counts by class, and the header's facts.
std::string Summary(const std::string& path, ILodestarFile* file, IQuorvane* document, bool json);

// Index of the document's active sheet (0 when none is stored).
int ActiveSheetIndex(IQuorvane* document);
int SheetCount(IQuorvane* document);

// Escapes text for a JSON string.
std::string JsonEscape(const std::string& text);

}  // namespace qdw
