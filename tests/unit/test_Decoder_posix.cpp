#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Decoder.hpp"
#include "support/ArchiveMaker.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;

namespace {
// The most address space the process ever held, in KiB (Linux).
long peak_address_space_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}
}  // namespace

// A damaged index that claims 2^27 records (2 GiB of them) is not given that memory to fill.
TEST(DecoderPosix, AnIndexClaimingHugeCountsGetsNoMemoryForThem) {
    TempDir tmp;
    std::string data(1 << 20, 'x');
    for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    auto path = (tmp / "f.xz").string();
    write_file(path, xz_with_index_claiming(xz_compress(data, 256 * 1024), 1u << 27));
    if (peak_address_space_kib() < 0) GTEST_SKIP() << "no /proc/self/status here";
    EXPECT_EXIT(
        {
            auto before = peak_address_space_kib();
            {
                Decoder d(path, Decoder::Codec::xz, true);
                try {
                    while (!d.next().empty()) {
                    }
                } catch (const DecodeError&) {
                }
            }
            std::exit(peak_address_space_kib() - before < 512 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
