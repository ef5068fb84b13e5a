// The part of the AutoLISP reader the host stand-in needs: one (command "..." ...) form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cad_host {

// Reads `expression` as exactly one form (command "s1" "s2" ...) followed by white space, the
// strings in AutoLISP syntax: \\ \" \n \r \t \e and \nnn (three octal digits). Gives the
// strings; false with a reason for anything else.
bool ReadCommandForm(std::string_view expression, std::vector<std::string>* strings, std::string* error);

}  // namespace cad_host
