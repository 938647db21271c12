// The decoder's model: its tables with every default, and its registration at package load.
#include "csi2_data_types.h"
#include "durv.h"
#include "durv_csi2ipl.h"
#include "durv_csi2ipl_declaration.h"

namespace {

char const* const kDataFormatList = DURVcsi2DataTypes::kFormatList;
char const* const kBitShiftList = "0|1|2|3|4|5|6|7|8|9|10|11|12";

// The image output: IplImage with empty name and unit; the component allocates its buffers.
DURVTypeInfo ImageType() {
    DURVTypeInfo type(DURVType::IplImage);
    type.SetName("");
    type.SetUnit("");
    return type;
}

} // namespace

// Static initialisation runs in definition order: outputs, properties, actions, then the
// registration; the tables are destroyed in the opposite order at exit, each entry freeing its
// type strings or default value. The registry deletes its entry at unload, before the tables.

DURVInputDefinition DURVcsi2ipl::inputsDefinition[2] = {
    {"raw_image", nullptr, &DURV::FilterStream8, 0 /* FifoReader */, 1},
    {},
};

DURVOutputDefinition DURVcsi2ipl::outputsDefinition[2] = {
    {"ipl_image", 0, ImageType(), 0, 16, 1, 1},
    {},
};

// name, default, unit, mustBeSet, changeableWhileRunning, readOnly, enumValuesLocked, subType
DURVPropertyDefinition DURVcsi2ipl::propertiesDefinition[11] = {
#define DURV_CSI2IPL_PROPERTY(id, name, defaultValue, changeableWhileRunning)                      \
    {name, defaultValue, nullptr, 0, changeableWhileRunning, 0, 1, 0},
#include "durv_csi2ipl_properties.def"
    {},
};

DURVActionDefinition DURVcsi2ipl::actionsDefinition[1] = {{}};

DURVComponentDefinition DURVcsi2ipl::s_componentDefinition = {
    DURVcsi2ipl::ModelName,
    "1.1",
    &DURVcsi2ipl::Instantiate,
    nullptr,
    nullptr,
    0,
    -1,
    DURVcsi2ipl::inputsDefinition,
    -1,
    DURVcsi2ipl::outputsDefinition,
    -1,
    DURVcsi2ipl::propertiesDefinition,
    -1,
    DURVcsi2ipl::actionsDefinition,
    128,
    1, // threaded only
    true,
};

DURVModuleDefinition* __NewModuleDeclarationClassDURVcsi2ipl::moduleDefinition =
    new DURVModuleDefinition("DURVcsi2ipl", "DURVComponent", nullptr,
                             &DURVcsi2ipl::s_componentDefinition, nullptr, nullptr);

uint8_t DURVcsi2ipl::GetEnumCSI2Property(long index) {
    return DURVcsi2DataTypes::AtFormatIndex(index);
}
