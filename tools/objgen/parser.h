// Reads objects.txt: objects, their headers, and their shapes and boxes.
#pragma once

#include <string>
#include <vector>

#include "objgen/model.h"

namespace objgen {

// Fills objects from the description's lines; false with the first fault.
bool parseObjects(const std::vector<std::string>& lines, std::vector<Object>& objects, Error& error);

}  // namespace objgen
