#pragma once
// The walk of a process tree, the same on both platforms; the system's side only lists the
// running processes and acts on one process at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Process.hpp"

namespace platform::process_tree {

struct Entry {
    ProcessId pid;
    ProcessId parent;
    std::optional<ProcessId> group;        // the POSIX process group
    std::optional<std::uint64_t> created;  // when known: ids are reused (Windows)
};

// Every process below `roots` and, when `group` is given, every member of that group and what is
// below it, each listed before its own children, siblings in the order of `running`; the roots
// themselves are not listed. A parent id counts only for a process younger than that parent.
std::vector<ProcessId> walk(const std::vector<Entry>& running, const std::vector<ProcessId>& roots,
                            std::optional<ProcessId> group);

// The system's side: the running processes, with those of `held` that have ended while a
// handle still holds their id.
std::vector<Entry> running(const std::vector<ProcessId>& held);

// Takes every process of the tree below `root` (and of `group`) as it is found, parents before
// their children, pass after pass until one finds no one new, so that a process started while
// the tree is being taken is not missed. `take` answers whether it took the process (false when
// it is gone already); what it took is added to `taken`. What was taken, also by an earlier
// call, is a root of the walk: its children are still found after it has ended.
void take_tree(ProcessId root, std::optional<ProcessId> group, std::vector<ProcessId>& taken,
               const std::function<bool(ProcessId)>& take);

}  // namespace platform::process_tree
