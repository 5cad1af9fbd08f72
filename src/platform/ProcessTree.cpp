/*
 * Turns a flat list of processes into the tree below some roots and takes that tree process by
 * process. `walk` searches one listing depth first and changes nothing. `take_tree` makes a fresh
 * listing for each pass and feeds what was taken back in as roots, so `walk` does not list it
 * again.
 */
#include "platform/ProcessTree.hpp"

#include <map>
#include <set>

namespace platform::process_tree {

std::vector<ProcessId> walk(const std::vector<Entry>& running, const std::vector<ProcessId>& roots,
                            std::optional<ProcessId> group) {
    std::map<ProcessId, const Entry*> by_id;
    std::map<ProcessId, std::vector<const Entry*>> children;
    std::vector<ProcessId> seeds(roots);
    for (const auto& e : running) {
        by_id[e.pid] = &e;
        children[e.parent].push_back(&e);
        if (group && e.group == group) seeds.push_back(e.pid);
    }
    const std::set<ProcessId> root_set(roots.begin(), roots.end());
    // With a parent created at 50 and a child at 40, the parent's id was reused and the link is
    // dropped; equal or unknown times keep it.
    auto born_before_parent = [&](const Entry& child) {
        auto parent = by_id.find(child.parent);
        return parent != by_id.end() && parent->second->created && child.created &&
               *child.created < *parent->second->created;
    };
    std::vector<ProcessId> listed;
    std::set<ProcessId> seen;
    for (ProcessId seed : seeds) {
        // `seen` also ends cycles, such as an entry that is its own parent.
        if (!seen.insert(seed).second) continue;
        std::vector<ProcessId> stack{seed};
        while (!stack.empty()) {
            ProcessId p = stack.back();
            stack.pop_back();
            // A root met below another root is left out, but its children are still walked.
            if (!root_set.count(p)) listed.push_back(p);
            auto it = children.find(p);
            if (it == children.end()) continue;
            // Reversed onto the stack, so that siblings come out in their own order.
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
                if (!born_before_parent(**c) && seen.insert((*c)->pid).second)
                    stack.push_back((*c)->pid);
        }
    }
    return listed;
}

void take_tree(ProcessId root, std::optional<ProcessId> group, std::vector<ProcessId>& taken,
               const std::function<bool(ProcessId)>& take) {
    constexpr int kMaxPasses = 100;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::vector<ProcessId> roots{root};
        roots.insert(roots.end(), taken.begin(), taken.end());
        bool grew = false;
        for (ProcessId pid : walk(running(roots), roots, group)) {
            // A refusal is not growth: a pass of refusals alone ends the loop.
            if (!take(pid)) continue;
            taken.push_back(pid);
            grew = true;
        }
        if (!grew) return;
    }
}

}  // namespace platform::process_tree
