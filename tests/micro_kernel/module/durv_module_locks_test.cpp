// The module's records and names under concurrent use: errors raised together, renames that meet
// the readers of the module's name and of its elements' names.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "durv_atomic_field.h"
#include "durv_element_name.h"

namespace {

using ModuleLocksTest = ComponentFixture;

// Texts longer than a string keeps inline, so that every copy owns a heap block.
std::string const LongText(char letter) {
    return std::string(100, letter);
}

// The engine's thread refuses a Set while the component's own thread fails: both record their
// error on the one module at once. The record stays whole and belongs to one of them.
TEST_F(ModuleLocksTest, ErrorsRaisedTogetherKeepOneWholeRecord) {
    constexpr int Rounds = 2000;
    DURVModule module("cam", false, false);
    std::string const texts[2] = {LongText('a'), LongText('b')};
    std::atomic<int> wrongThrows{0};
    auto raise = [&](int which) {
        for (int i = 0; i < Rounds; ++i) {
            try {
                module.Error(texts[which].c_str(), 1, which + 1);
            } catch (int code) {
                if (code != DURVPrivate::ModuleError)
                    ++wrongThrows;
            }
        }
    };
    std::thread other(raise, 1);
    raise(0);
    other.join();

    EXPECT_EQ(wrongThrows.load(), 0);
    ASSERT_TRUE(module.lastErrorCode == 1 || module.lastErrorCode == 2);
    EXPECT_EQ(std::string(module.lastErrorText.data), texts[module.lastErrorCode - 1]);
    EXPECT_NE(module.GetState() & DURVModule::ErrorFlag, 0);
}

// The engine renames a component while other threads set its properties (each Set publishes the
// state with the name), report through it and raise errors on it: every reader sees one whole
// name, never a freed one, whether the renames go back and forth between two names or round
// many.
TEST_F(ModuleLocksTest, RenameMeetsTheReadersOfTheName) {
    constexpr int Rounds = 500;
    for (int const count : {2, 33}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("cam" + std::to_string(count) + "_" + std::to_string(i) +
                            LongText('x'));
        ProbeComponent* component = Make(names[0].c_str());
        ASSERT_NE(component, nullptr);
        DURVProperty* gain = component->Property("gain");
        std::atomic<bool> renaming{true};
        std::thread renamer([&] {
            for (int i = 0; i < Rounds; ++i)
                component->Rename(names[i % count].c_str(), names[(i + 1) % count].c_str());
            renaming = false;
        });
        int reads = 0;
        while (renaming.load() || reads < 10) {
            gain->Set(static_cast<long>(reads % 7));
            component->Report("reading", DURVSeverity::Information, 0);
            try {
                component->Error("failing", 0, 0);
            } catch (int) {
            }
            ++reads;
        }
        renamer.join();

        EXPECT_STREQ(component->name, names[Rounds % count].c_str());
        for (std::string const& text : TakeReports()) {
            bool const wholeName =
                std::any_of(names.begin(), names.end(), [&](std::string const& name) {
                    return text.find(name + ": ") != std::string::npos;
                });
            EXPECT_TRUE(wholeName) << text;
        }
    }
}

// Runs rename(i) for i = 0, 1, ... on another thread while read() runs on this one, at least ten
// times and until the renames are done.
template <typename Rename, typename Read> void RenameWhileReading(Rename rename, Read read) {
    constexpr int Rounds = 500;
    std::atomic<bool> renaming{true};
    std::thread renamer([&] {
        for (int i = 0; i < Rounds; ++i)
            rename(i);
        renaming = false;
    });
    for (int reads = 0; renaming.load() || reads < 10; ++reads)
        read();
    renamer.join();
}

// Whether text holds "<kind> <module>: <head><module>.<rest>" for one of the names, the module
// prefix and the element's name each whole (the element is renamed before its module).
bool NamesWhole(std::string const& text, std::string const (&names)[2], std::string const& head,
                std::string const& rest) {
    for (std::string const& module : names) {
        for (std::string const& element : names) {
            if (text.find(module + ": " + head + element + "." + rest) != std::string::npos)
                return true;
        }
    }
    return false;
}

// The engine renames a module while another thread sets its read-only property: each refusal
// names the property, with the old or the new name, whole. The names are longer than a string
// keeps inline.
TEST_F(ModuleLocksTest, RefusedSetNamesItsPropertyWhileTheModuleIsRenamed) {
    std::string const names[2] = {"cam" + LongText('x'), "cam" + LongText('y')};
    DURVModule module(names[0].c_str(), false, false);
    DURVPropertyDefinition const readOnly{"level", new DURVPropertyValue(1L), nullptr, 0, 1, 1, 0,
                                          0};
    DURVProperty& level = *module.NewProperty(readOnly, nullptr);
    int wrongThrows = 0;
    RenameWhileReading(
        [&](int i) { module.Rename(names[i % 2].c_str(), names[(i + 1) % 2].c_str()); },
        [&] {
            try {
                level.Set(2L);
                ++wrongThrows;
            } catch (int code) {
                if (code != DURVPrivate::ModuleError)
                    ++wrongThrows;
            }
        });

    EXPECT_EQ(wrongThrows, 0);
    std::vector<std::string> const texts = TakeReports();
    EXPECT_GE(texts.size(), 10u);
    for (std::string const& text : texts) {
        EXPECT_TRUE(NamesWhole(text, names, "Failure while trying to set value of property ",
                               "level. This property is read only."))
            << text;
    }
}

// The engine renames the two ends of a connection while its other threads refuse to attach them
// again and detach and attach them: the refusal and the detach log read both names, old or new,
// whole.
TEST_F(ModuleLocksTest, ConnectionNamesStayWholeWhileTheEndsAreRenamed) {
    std::string const sources[2] = {"src" + LongText('x'), "src" + LongText('y')};
    std::string const readers[2] = {"dst" + LongText('x'), "dst" + LongText('y')};
    ProbeComponent* source = Make(sources[0].c_str());
    ProbeComponent* reader = Make(readers[0].c_str());
    ASSERT_TRUE(source && reader);
    DURVOutput& out = *source->Output(0);
    DURVInput& in = *reader->Input(0);
    ASSERT_TRUE(host.Attach(out, in));
    host.ClearElementCalls();
    int attachedTwice = 0;
    RenameWhileReading(
        [&](int i) {
            for (std::string const* names : {sources, readers})
                host.RenameComponent(names[i % 2].c_str(), names[(i + 1) % 2].c_str());
        },
        [&] {
            if (host.Attach(out, in))
                ++attachedTwice;
            host.Detach(out, in);
            if (!host.Attach(out, in))
                ++attachedTwice;
        });
    host.Detach(out, in);

    EXPECT_EQ(attachedTwice, 0);
    auto whole = [&](std::string const& text, std::string const& head, std::string const& middle,
                     std::string const& tail) {
        for (std::string const& s : sources) {
            for (std::string const& r : readers) {
                if (text == head + s + ".out" + middle + r + ".in" + tail)
                    return true;
            }
        }
        return false;
    };
    for (std::string const& text : TakeReports())
        EXPECT_TRUE(whole(text, "Attach: ", " to ", ": the input is connected already")) << text;
    for (std::string const& call : host.ElementCalls())
        EXPECT_TRUE(whole(call, "Detach ", " ", "")) << call;
}

// A name field of the component's records as the engine finds it, and every text it may show:
// one for each name of the component.
struct ReadName {
    DURVStackedString<40> const* field;
    std::vector<std::string> texts;
};

// Every name field of the component's records, named names[0] now: the full names of its
// inputs, outputs, properties and actions, and its outputs' secondName.
std::vector<ReadName> NameFields(DURVModule& module, std::vector<std::string> const& names) {
    std::vector<DURVStackedString<40> const*> fields;
    for (int i = 0; i < module.NbInputs(); ++i)
        fields.push_back(&module.Input(i)->Name());
    for (int i = 0; i < module.NbOutputs(); ++i) {
        fields.push_back(&module.Output(i)->Name());
        fields.push_back(&static_cast<DURVOutputImplementation*>(module.Output(i))->secondName);
    }
    for (int i = 0; i < module.NbProperties(); ++i)
        fields.push_back(&module.Property(i)->Name());
    for (int i = 0; i < module.NbActions(); ++i)
        fields.push_back(&module.Action(i)->Name());
    std::vector<ReadName> read;
    for (DURVStackedString<40> const* field : fields) {
        std::string const tail = std::string(field->data).substr(names[0].size());
        std::vector<std::string> texts;
        for (std::string const& name : names)
            texts.push_back(name + tail);
        read.push_back({field, texts});
    }
    return read;
}

bool OneOf(char const* text, std::vector<std::string> const& texts) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Whether text is the start of one of texts, up to its end or cut short.
bool StartOfOne(char const* text, std::vector<std::string> const& texts) {
    size_t const length = std::strlen(text);
    return std::any_of(texts.begin(), texts.end(), [&](std::string const& whole) {
        return whole.compare(0, length, text) == 0;
    });
}

// The engine reads the names of the records directly, with no lock of the package's nor of its
// own, while it renames the component again and again at full speed, round names of several
// lengths: 16 readers read the component's name and every name of its elements, as C texts and
// as the string's copy reads them (the length, then that many bytes). A C text is one whole
// name, old or new, never a text a rename has freed. A copy that pairs a length with the text of
// a later rename stays inside that text's block: it holds the new text, cut short or followed by
// zero bytes. The readers load each field with one atomic load, which compiles to the engine's
// plain load and tells the thread checker that the field is shared.
TEST_F(ModuleLocksTest, EngineReadsNamesWithNoLockWhileTheComponentIsRenamed) {
    constexpr int Readers = 16;
    constexpr int Renames = 1000;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("cam" + std::to_string(i) + std::string(i % 5 * 30, 'x'));
    ProbeComponent* component = Make(names[0].c_str());
    ASSERT_NE(component, nullptr);
    std::vector<ReadName> const fields = NameFields(*component, names);
    ASSERT_GE(fields.size(), 10u);
    std::atomic<bool> renaming{true};
    std::atomic<int> rounds{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r) {
        readers.emplace_back([&] {
            using DURVPrivate::AtomicLoadAcquire;
            while (renaming.load() || rounds.load() < Readers) {
                int wrong = OneOf(AtomicLoadAcquire(component->name), names) ? 0 : 1;
                for (ReadName const& name : fields) {
                    if (!OneOf(AtomicLoadAcquire(name.field->data), name.texts))
                        ++wrong;
                    int const length = AtomicLoadAcquire(name.field->length);
                    char const* const text = AtomicLoadAcquire(name.field->data);
                    std::string const copy(text, static_cast<size_t>(length));
                    if (!StartOfOne(copy.c_str(), name.texts))
                        ++wrong;
                }
                broken += wrong;
                ++rounds;
            }
        });
    }
    for (int i = 0; i < Renames; ++i)
        component->Rename(names[i % names.size()].c_str(), names[(i + 1) % names.size()].c_str());
    renaming = false;
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_STREQ(component->NameCopy().data, names[Renames % names.size()].c_str());
    for (ReadName const& name : fields)
        EXPECT_EQ(DURVPrivate::NameCopy(*name.field).data, name.texts[Renames % names.size()]);
}

// Readers take their input's reader type and subsampling from its definition, which the input's
// property callbacks write while the engine's thread sets them: each read sees a whole value.
// A threaded and a sequential reader of one output.
TEST_F(ModuleLocksTest, InputSettingsChangeWhileReadersRead) {
    constexpr int Writes = 300;
    DURVModule upstreamModule("up", false, false);
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ProbeComponent* sequential = Make("s");
    ProbeModel& threadedModel = NewModel();
    threadedModel.definition.threaded = true;
    ProbeComponent* threaded = Make("t", threadedModel);
    ProbeComponent* const readers[] = {sequential, threaded};
    for (ProbeComponent* reader : readers) {
        ASSERT_TRUE(host.Attach(upstream, *reader->Input(0)));
        reader->Start();
    }
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < Writes; ++i)
            Write(upstream, i);
        writing = false;
    });
    for (int round = 0; writing.load() || round < 10; ++round) {
        for (ProbeComponent* reader : readers) {
            reader->Set(*reader->Property("in.subsampling"), 1L);
            reader->Set(*reader->Property("in.readerType"), static_cast<long>(FifoReader));
        }
    }
    writer.join();
    for (ProbeComponent* reader : readers) {
        reader->Shutdown();
        host.Detach(upstream, *reader->Input(0));
    }

    EXPECT_EQ(sequential->cores.load(), Writes);
    EXPECT_EQ(TakeReports().size(), 2u); // one "is dead." each
}

// A start checks the required properties while another thread sets one of them.
TEST_F(ModuleLocksTest, RequiredPropertyIsSetWhileTheComponentStarts) {
    constexpr long Sets = 300;
    ProbeModel& required = NewModel();
    required.properties[0].mustBeSet = 1;
    ProbeComponent* component = Make("r", required);
    DURVProperty* gain = component->Property("gain");
    std::atomic<bool> setting{true};
    std::thread setter([&] {
        for (long i = 0; i < Sets; ++i)
            gain->Set(i % 5);
        setting = false;
    });
    while (setting.load()) {
        try {
            component->Start();
        } catch (int code) {
            EXPECT_EQ(code, DURVPrivate::ModuleError);
        }
        if (component->IsStarted())
            component->Shutdown();
    }
    setter.join();

    component->Start();
    EXPECT_TRUE(component->IsStarted());
    component->Shutdown();
}

// A sequential component that commits suicide in a cycle goes on in the writer's thread, under the
// writer's outputMutex, and may still look up its elements (ioLock). Meanwhile a Set on another
// thread runs a Dynamic pass (the component is no longer started) that removes the dynamic input
// connected to that writer: its detach needs the writer's outputMutex. The pass must not hold
// ioLock while it detaches, or the two wait for each other for good.
TEST_F(ModuleLocksTest, DynamicPassDetachesWithoutHoldingIoLock) {
    DURVModule upstreamModule("up", false, false);
    DURVOutput& upstream = Upstream(upstreamModule, "out");
    ProbeComponent* component = Make("s");
    DURVInput* dynamic = component->NewInput(0, "dyn");
    ASSERT_TRUE(host.Attach(upstream, *dynamic));
    std::promise<void> suicided;
    std::promise<void> passBegun;
    std::shared_future<void> passBegunSeen = passBegun.get_future().share();
    std::atomic<bool> lookedUp{false};
    component->onCore = [&](ProbeComponent& self) {
        self.CommitSuicide();
        suicided.set_value();
        passBegunSeen.wait();
        // Until the pass has reached its detach (the host logs it as it begins, before it waits
        // for the writer's outputMutex) or holds ioLock (a pass that detaches under it).
        Eventually([&] {
            std::vector<std::string> const calls = host.ElementCalls();
            return self.ioLock.Depth() != 0 ||
                   std::find(calls.begin(), calls.end(), "Detach up.out s.dyn") != calls.end();
        });
        lookedUp = self.HasInput("in");
    };
    // Re-declares nothing: the pass removes the dynamic input.
    component->onDynamic = [&](ProbeComponent&) { passBegun.set_value(); };
    component->Start();

    std::promise<void> finished;
    std::thread runner([&] {
        std::thread writer([&] { Write(upstream, 1); });
        suicided.get_future().wait();
        component->Set(*component->Property("gain"), 2L);
        writer.join();
        finished.set_value();
    });
    if (finished.get_future().wait_for(GenerousWait) != std::future_status::ready) {
        std::fputs("The Dynamic pass and the writer's sequential cycle deadlocked\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();

    EXPECT_TRUE(lookedUp.load());
    EXPECT_EQ(component->NbInputs(), 1);
    EXPECT_EQ(static_cast<DURVOutputImplementation&>(upstream).connectedInputs.count, 0);
}

} // namespace
