/*
 * Reads a header with huge claimed counts in a child process and checks how far that process's
 * peak memory rises.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/SevenZipCount.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;

namespace {
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this peak in KiB. It never falls, so only the rise between two calls says
    // anything.
    return usage.ru_maxrss;
}
}  // namespace

// What a header claims is never allocated: the count's peak memory stays small.
TEST(SevenZipCountPosix, AHeaderClaimingHugeCountsAllocatesNothingForThem) {
    TempDir tmp;
    auto path = (tmp / "hostile.7z").string();
    write_file(path, seven_zip_claiming_huge_counts());
    // The child exits with 0 only if the count was refused and the peak rose by less than 64 *
    // 1024 KiB, which is 64 MiB.
    EXPECT_EXIT(
        {
            auto before = peak_rss_kib();
            bool failed = !seven_zip_member_count(path);
            std::exit(failed && peak_rss_kib() - before < 64 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
