#include "platform/ProcFs_posix.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TempDir.hpp"

using platform::procfs::process_ids;
using platform::procfs::read_file;

// A read that fails, as one of a process that ends while its file is read, gives no text
// instead of an exception that would cut the listing short.
TEST(ProcFs, AFileWhoseReadFailsReadsAsNoText) {
    testsupport::TempDir dir;
    EXPECT_EQ(read_file(dir.path().string()), "");
    EXPECT_EQ(read_file((dir / "missing").string()), "");
}

TEST(ProcFs, ListsThisProcessAndReadsItsFiles) {
    const std::string self = std::to_string(::getpid());
    const auto ids = process_ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
    EXPECT_EQ(read_file("/proc/" + self + "/stat").rfind(self + " (", 0), 0u);
}
