// Keeps a component's Dynamic passes out of its shutdown without making a Set wait for it: a
// pass asked for during the shutdown is deferred and run once when the shutdown ends. The
// component's record has a layout fixed by the engine, so this state lives beside it. Thread-safe:
// one lock guards the gate of every component; each entry or scope belongs to the
// thread that made it.
#pragma once

class DURVComponent;

namespace DURVPrivate {

// A Dynamic pass of one component. Admitted() is false when the component is shutting down: the
// pass is then recorded as deferred and must not run.
class DynamicPassEntry {
public:
    explicit DynamicPassEntry(DURVComponent const& component);
    ~DynamicPassEntry();
    DynamicPassEntry(DynamicPassEntry const&) = delete;
    DynamicPassEntry& operator=(DynamicPassEntry const&) = delete;

    bool Admitted() const { return admitted_; }

private:
    DURVComponent const& component_;
    bool admitted_;
};

// One shutdown of one component, from its first step to its last. From construction on, passes
// are deferred; AwaitPasses waits for the passes admitted before. TakeDeferred, at the end, says
// whether a pass was deferred since it was last asked (the caller then runs one, still inside
// the shutdown, and asks again); once none was, it has ended the shutdown. The destructor ends
// it as well, on an exception.
class ShutdownScope {
public:
    explicit ShutdownScope(DURVComponent const& component);
    ~ShutdownScope();
    ShutdownScope(ShutdownScope const&) = delete;
    ShutdownScope& operator=(ShutdownScope const&) = delete;

    void AwaitPasses();
    bool TakeDeferred();

private:
    // Under the gate's lock.
    void End();

    DURVComponent const& component_;
    bool finished_ = false;
};

} // namespace DURVPrivate
