// The module marker text of the decoder's model, kept in the package's data for tools that scan
// a package file without loading it. Compiled into each decoder variant with DURV_PACKAGE_MODEL
// set to its model name.
#include "durv_csi2ipl_declaration.h"

#ifndef DURV_PACKAGE_MODEL
#error "DURV_PACKAGE_MODEL must name the package's model"
#endif

// "$!DURV_MODULE!<group>!<model>!$!<model version>!$"
#define DURV_MODULE_MARKER(group, model, version)                                                  \
    "$!DURV_MODULE!" group "!" model "!$!" version "!$"

// Nothing reads it: "used" keeps the pointer, and with it the text, in the file.
__attribute__((used)) char const* const __NewModuleDeclarationClassDURVcsi2ipl::moduleDescr =
    DURV_MODULE_MARKER("DURVComponent", DURV_PACKAGE_MODEL, "1.1");
