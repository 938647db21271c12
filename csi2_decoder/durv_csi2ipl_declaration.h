// The declaration record of the package's model: its marker text and its registry entry.
#pragma once

class DURVModuleDefinition;

struct __NewModuleDeclarationClassDURVcsi2ipl {
    // The module marker text, kept for tools that scan a package file without loading it.
    static char const* const moduleDescr;
    // The registry entry created when the package is loaded; the registry deletes it at unload.
    static DURVModuleDefinition* moduleDefinition;
};
