// Outputs and inputs built the way the module's element creation will build them.
#pragma once

#include <memory>
#include <string>

#include "durv_event.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_module.h"
#include "durv_output.h"

// An output named module.shortName of the given type, with its FIFO; `kill` cuts its writer.
inline std::unique_ptr<DURVOutputImplementation> MakeOutput(DURVModule& module,
                                                            std::string const& shortName,
                                                            uint64_t type, int fifoSize,
                                                            DURVEvent& kill, int subsampling = 1) {
    auto output = std::make_unique<DURVOutputImplementation>();
    output->name = (std::string(module.name) + "." + shortName).c_str();
    output->shortName = shortName.c_str();
    output->secondName = output->name;
    output->ownerModule = &module;
    output->definition.name = "out";
    output->definition.type = DURVTypeInfo(type);
    output->definition.fifoSize = fifoSize;
    output->definition.outputSubsampling = subsampling;
    output->timestampHistory = new int64_t[DURVOutputImplementation::HistorySize]();
    output->monitor =
        DURVIOMonitorImplementation::CreateMonitor(&kill, output.get(), fifoSize, subsampling);
    return output;
}

// An input named module.shortName with the given reader type and subsampling.
inline std::unique_ptr<DURVInputImplementation>
MakeInput(DURVModule& module, std::string const& shortName, int readerType, int subsampling = 1) {
    auto input = std::make_unique<DURVInputImplementation>();
    input->name = (std::string(module.name) + "." + shortName).c_str();
    input->shortName = shortName.c_str();
    input->ownerModule = &module;
    input->definition.readerType = readerType;
    input->definition.subsampling = subsampling;
    return input;
}
