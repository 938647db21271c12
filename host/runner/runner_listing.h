// The runner's listing of a package: its models, their elements and their properties.
#pragma once

#include <cstdio>

struct DURVComponentDefinition;

// Writes one model: name, version, inputs, outputs, then one line per property of its
// definition with the kind, the choices of an enumeration (exact texts) and the default.
// Reads only the definition record and its tables, as the engine does.
void ListModel(DURVComponentDefinition const& model, FILE* out);
