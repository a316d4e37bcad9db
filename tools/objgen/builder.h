// Builds the objects' vertices and faces from their solids, refusing any
// solid that would not make a closed surface wound outwards.
#pragma once

#include <vector>

#include "objgen/model.h"

namespace objgen {

// Checks one solid and appends its vertices and faces to built.
bool buildSolid(Solid solid, Built& built, Error& error);

// Both objects, checked against the program's room for them; lastLine is
// where a missing object is reported.
bool buildObjects(const std::vector<Object>& objects, int lastLine, std::vector<Built>& built, Error& error);

}  // namespace objgen
