// The lock graph of the test builds: edges kept both ways, so that a lock's end forgets them all,
// under one lock of its own (a leaf of the check, held only to read or change the graph). A new
// edge is searched for a cycle once; an edge already known costs one look-up under a shared lock.
#include "durv_lock_graph.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "durv_lasting.h"

namespace {

struct Node {
    std::unordered_map<void const*, DURVPrivate::LockPlace> after; // taken while this was held
    std::unordered_set<void const*> before;                        // held while this was taken
};

// Never destroyed: locks with static storage are taken and forgotten during the exit.
struct Graph {
    std::shared_mutex mutex;
    std::unordered_map<void const*, Node> nodes;
};

Graph& TheGraph() {
    static DURVLasting<Graph> graph;
    return *graph;
}

bool Known(Graph& graph, void const* holding, void const* lock) {
    std::shared_lock<std::shared_mutex> guard(graph.mutex);
    auto const node = graph.nodes.find(holding);
    return node != graph.nodes.end() && node->second.after.count(lock) != 0;
}

// The path from `from` to `to` along the edges, empty when there is none. Breadth first: the
// shortest path names the fewest locks.
std::vector<DURVPrivate::LockEdge> PathBetween(Graph& graph, void const* from, void const* to) {
    std::unordered_map<void const*, void const*> reachedFrom{{from, nullptr}};
    std::deque<void const*> pending{from};
    while (!pending.empty() && reachedFrom.count(to) == 0) {
        void const* const lock = pending.front();
        pending.pop_front();
        auto const node = graph.nodes.find(lock);
        if (node == graph.nodes.end())
            continue;
        for (auto const& edge : node->second.after) {
            if (reachedFrom.emplace(edge.first, lock).second)
                pending.push_back(edge.first);
        }
    }
    std::vector<DURVPrivate::LockEdge> path;
    if (reachedFrom.count(to) == 0)
        return path;
    for (void const* lock = to; lock != from; lock = reachedFrom[lock]) {
        void const* const previous = reachedFrom[lock];
        path.insert(path.begin(),
                    DURVPrivate::LockEdge{previous, lock, graph.nodes[previous].after[lock]});
    }
    return path;
}

} // namespace

bool DURVPrivate::AddLockEdge(void const* holding, void const* lock, LockPlace const& place,
                              std::vector<LockEdge>& cycle) {
    Graph& graph = TheGraph();
    if (Known(graph, holding, lock))
        return true;
    std::unique_lock<std::shared_mutex> guard(graph.mutex);
    if (graph.nodes[holding].after.count(lock) != 0)
        return true;
    cycle = PathBetween(graph, lock, holding);
    if (!cycle.empty())
        return false;
    graph.nodes[holding].after.emplace(lock, place);
    graph.nodes[lock].before.insert(holding);
    return true;
}

void DURVPrivate::ForgetLockEdges(void const* lock) {
    Graph& graph = TheGraph();
    std::unique_lock<std::shared_mutex> guard(graph.mutex);
    auto const node = graph.nodes.find(lock);
    if (node == graph.nodes.end())
        return;
    std::vector<void const*> neighbours(node->second.before.begin(), node->second.before.end());
    for (auto const& edge : node->second.after) {
        graph.nodes[edge.first].before.erase(lock);
        neighbours.push_back(edge.first);
    }
    for (void const* earlier : node->second.before)
        graph.nodes[earlier].after.erase(lock);
    graph.nodes.erase(node);
    // A lock left without edges keeps no node.
    for (void const* neighbour : neighbours) {
        auto const other = graph.nodes.find(neighbour);
        if (other != graph.nodes.end() && other->second.after.empty() &&
            other->second.before.empty())
            graph.nodes.erase(other);
    }
    DURVGiveBackWhenEmpty(graph.nodes);
}
