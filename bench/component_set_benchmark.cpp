// A property Set of a started component beside 1, 16 and 256 components of the same copy of the
// code: each Set asks a Dynamic pass, whose level asks, as it ends, which life locks of those
// components the calling thread holds; a read by name asks the same before it takes the engine's
// lock.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "durv.h"
#include "host_components.h"
#include "host_kernel.h"

namespace {

class IdleComponent : public DURVComponent {
public:
    using DURVComponent::DURVComponent;

    static DURVComponent* Make(char const* instanceName, DURVComponentDefinition& definition) {
        return new IdleComponent(instanceName, definition);
    }

    void Core() override {}
};

constexpr int32_t SequentialModel = 2;

DURVPropertyDefinition properties[3] = {
    {"gain", new DURVPropertyValue(0L), nullptr, 0, 1, 0, 1, 0},
    {"mode", new DURVPropertyValue("a|b|c", 1), nullptr, 0, 1, 0, 1, 0},
    {},
};

DURVComponentDefinition model = {
    "idle",
    "1.0",
    &IdleComponent::Make,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    0,
    nullptr,
    2,
    properties,
    0,
    nullptr,
    128,
    SequentialModel,
    false,
};

// The engine's host with `count` idle components; the first is started.
class Components {
public:
    explicit Components(int count) {
        host_.SetEcho(false);
        host_.Install();
        HostComponents::Serve(host_);
        for (int i = 0; i < count; ++i) {
            std::string const name = "idle" + std::to_string(i);
            made_.push_back(HostComponents::Instantiate(host_, model, name.c_str()));
        }
        made_.front()->Start();
    }
    ~Components() {
        for (DURVComponent* component : made_)
            HostComponents::Destroy(host_, component);
    }

    DURVComponent& Started() { return *made_.front(); }

private:
    HostKernel host_;
    std::vector<DURVComponent*> made_;
};

void BM_SetOfAStartedComponent(benchmark::State& state) {
    Components components(static_cast<int>(state.range(0)));
    DURVComponent& started = components.Started();
    DURVProperty& gain = *started.Property("gain");
    long value = 0;
    for (auto _ : state)
        started.Set(gain, ++value);
}

void BM_ReadByName(benchmark::State& state) {
    Components components(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DURV::GetEnumsProperty("idle0.mode", nullptr));
}

void RegisterAll() {
    for (auto* benchmark :
         {benchmark::RegisterBenchmark("SetOfAStartedComponent", BM_SetOfAStartedComponent),
          benchmark::RegisterBenchmark("ReadByName", BM_ReadByName)})
        benchmark->Arg(1)->Arg(16)->Arg(256);
}

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, RegisterAll);
}
