// The walk of a process tree over listings given by the test.
#include "platform/ProcessTree.hpp"

#include <gtest/gtest.h>

namespace {

using platform::ProcessId;
using platform::process_tree::Entry;
using platform::process_tree::walk;
using Ids = std::vector<ProcessId>;

Entry at(ProcessId pid, ProcessId parent, std::optional<ProcessId> group = std::nullopt,
         std::optional<std::uint64_t> created = std::nullopt) {
    return {pid, parent, group, created};
}

TEST(ProcessTree, ParentsComeBeforeTheirChildrenAndSiblingsKeepTheirOrder) {
    // 10 -> 11 -> 13, 10 -> 12; 20 is someone else's.
    const std::vector<Entry> running{at(10, 1), at(11, 10), at(12, 10), at(13, 11), at(20, 1)};
    EXPECT_EQ(walk(running, {10}, std::nullopt), (Ids{11, 13, 12}));
    EXPECT_EQ(walk(running, {13}, std::nullopt), Ids{});
    EXPECT_EQ(walk(running, {99}, std::nullopt), Ids{});
}

TEST(ProcessTree, GroupMembersCountWhateverTheirParentIsNow) {
    // 31 was a child of 30 and now belongs to 1; 32 has left the group below it.
    const std::vector<Entry> running{at(30, 1, 30), at(31, 1, 30), at(32, 31, 40), at(33, 1, 40)};
    EXPECT_EQ(walk(running, {30}, 30), (Ids{31, 32}));
    EXPECT_EQ(walk(running, {30}, std::nullopt), Ids{});
}

TEST(ProcessTree, ARootThatHasEndedStillLeadsToItsChildren) {
    // 50 has ended (not listed); its child 51 still names it, as does 52 below the root 40.
    const std::vector<Entry> running{at(40, 1), at(51, 50), at(52, 40), at(53, 51)};
    EXPECT_EQ(walk(running, {40, 50}, std::nullopt), (Ids{52, 51, 53}));
}

TEST(ProcessTree, AProcessOlderThanItsParentIdIsNoChild) {
    // 61 names 60 as its parent but is older: it belonged to an earlier process with that id.
    const std::vector<Entry> running{at(60, 1, std::nullopt, 500), at(61, 60, std::nullopt, 100),
                                     at(62, 60, std::nullopt, 600), at(63, 61, std::nullopt, 700)};
    EXPECT_EQ(walk(running, {60}, std::nullopt), Ids{62});
}

}  // namespace
