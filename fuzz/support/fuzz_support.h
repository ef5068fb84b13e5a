// What the fuzz targets share: the module's classes made creatable in this process, and a
// private temporary file for each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Registers the module's classes in this process (once). Classes the module does not provide
// yet are stood in for by small test classes, so inputs reach deep into object streams.
void RegisterClasses();
// Writes data to this process's scratch file and returns its name.
const std::string& WriteScratch(const std::uint8_t* data, std::size_t size, const char* suffix);

}  // namespace fuzzing
