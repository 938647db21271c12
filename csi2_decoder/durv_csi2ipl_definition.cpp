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

DURVInputDefinition DURVcsi2ipl::inputsDefinition[] = {
    {/*name=*/"raw_image", /*reserved=*/nullptr, /*typeFilter=*/&DURV::FilterStream8,
     /*readerType=*/0 /* FifoReader */, /*subsampling=*/1},
    {},
};

DURVOutputDefinition DURVcsi2ipl::outputsDefinition[] = {
    {/*name=*/"ipl_image", /*reserved=*/0, /*type=*/ImageType(), /*bufferSize=*/0, /*fifoSize=*/16,
     /*outputSubsampling=*/1, /*shareable=*/1},
    {},
};

DURVPropertyDefinition DURVcsi2ipl::propertiesDefinition[] = {
#define DURV_CSI2IPL_PROPERTY(id, name, defaultValue, changeableWhileRunning)                      \
    {/*name=*/name,                                                                                \
     /*defaultValue=*/defaultValue,                                                                \
     /*unit=*/nullptr,                                                                             \
     /*mustBeSet=*/0,                                                                              \
     /*changeableWhileRunning=*/changeableWhileRunning,                                            \
     /*readOnly=*/0,                                                                               \
     /*enumValuesLocked=*/1,                                                                       \
     /*subType=*/0},
#include "durv_csi2ipl_properties.def"
    {},
};

DURVActionDefinition DURVcsi2ipl::actionsDefinition[] = {{}};

// The element counts are -1: the engine counts the entries before each table's terminator.
DURVComponentDefinition DURVcsi2ipl::s_componentDefinition = {
    /*modelName=*/DURVcsi2ipl::ModelName,
    /*version=*/"1.1",
    /*factory=*/&DURVcsi2ipl::Instantiate,
    /*reserved1=*/nullptr,
    /*reserved2=*/nullptr,
    /*stamp=*/0,
    /*nbInputs=*/-1,
    /*inputs=*/DURVcsi2ipl::inputsDefinition,
    /*nbOutputs=*/-1,
    /*outputs=*/DURVcsi2ipl::outputsDefinition,
    /*nbProperties=*/-1,
    /*properties=*/DURVcsi2ipl::propertiesDefinition,
    /*nbActions=*/-1,
    /*actions=*/DURVcsi2ipl::actionsDefinition,
    /*priority=*/128,
    /*threadingModels=*/1 /* threaded only */,
    /*threaded=*/true,
};

DURVModuleDefinition* __NewModuleDeclarationClassDURVcsi2ipl::moduleDefinition =
    new DURVModuleDefinition("DURVcsi2ipl", "DURVComponent", nullptr,
                             &DURVcsi2ipl::s_componentDefinition, nullptr, nullptr);

bool DURVcsi2ipl::GetEnumCSI2Property(long index, uint8_t& dataType) {
    if (!DURVcsi2DataTypes::IsFormatIndex(index))
        return false;
    dataType = DURVcsi2DataTypes::AtFormatIndex(index);
    return true;
}
