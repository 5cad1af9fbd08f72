#include "platform/Decoder.hpp"

#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdint>
#include <random>

#include "support/ArchiveMaker.hpp"
#include "support/TempDir.hpp"

using namespace platform;
using namespace testsupport;
using Codec = Decoder::Codec;

namespace {

// Text with some randomness, so that it compresses but not to nothing.
std::string sample(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    s.reserve(size);
    while (s.size() < size) s += "line " + std::to_string(gen() % 100000) + " of the sample\n";
    s.resize(size);
    return s;
}

// What was handed out before the decoder failed, and its failure.
std::pair<std::string, std::string> decode_until_failure(Decoder& d) {
    std::string out;
    try {
        for (auto piece = d.next(); !piece.empty(); piece = d.next()) out.append(piece);
    } catch (const DecodeError& e) {
        return {out, e.what()};
    }
    return {out, ""};
}

}  // namespace

TEST(Decoder, DecodesEveryLayoutWholeAndInOrder) {
    TempDir tmp;
    auto data = sample(3 << 20, 1);
    struct Case {
        std::string name, file;
        Codec codec;
        bool parallel;
        int threads;
    };
    const Case cases[] = {
        {"xz in blocks", xz_compress(data, 100 * 1024), Codec::xz, true, 2},
        {"xz in blocks, one thread", xz_compress(data, 100 * 1024), Codec::xz, false, 1},
        {"xz in one block", xz_compress(data), Codec::xz, true, 1},
        {"two xz streams",
         xz_compress(data.substr(0, 1000000), 200000) + xz_compress(data.substr(1000000), 300000),
         Codec::xz, true, 1},
        {"bzip2", bzip2_compress(data), Codec::bzip2, true, 1},
        {"two bzip2 streams",
         bzip2_compress(data.substr(0, 1234567)) + bzip2_compress(data.substr(1234567)),
         Codec::bzip2, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(tmp / "f", c.file);
        Decoder d((tmp / "f").string(), c.codec, c.parallel);
        EXPECT_EQ(d.decoding_threads(), c.threads);
        // How far the reading has come grows with what was handed out, to the whole file.
        std::string out;
        double first = -1, share = 0;
        bool growing = true;
        for (auto piece = d.next(); !piece.empty(); piece = d.next()) {
            out.append(piece);
            growing = growing && d.consumed_share() >= share;
            share = d.consumed_share();
            if (first < 0) first = share;
        }
        EXPECT_TRUE(out == data);
        EXPECT_TRUE(growing);
        EXPECT_GT(first, 0);
        EXPECT_LT(first, 0.5);
        EXPECT_GT(share, 0.99);
        EXPECT_TRUE(d.next().empty());
    }
}

TEST(Decoder, ADamagedBlockFailsAfterTheBytesBeforeIt) {
    TempDir tmp;
    auto data = sample(2 << 20, 2);
    auto file = xz_compress(data, 64 * 1024);
    file[file.size() / 2] = static_cast<char>(~file[file.size() / 2]);
    write_file(tmp / "f.xz", file);
    Decoder d((tmp / "f.xz").string(), Codec::xz);
    ASSERT_EQ(d.decoding_threads(), 2);
    auto [before, failure] = decode_until_failure(d);
    EXPECT_EQ(failure, "the xz data is damaged");
    EXPECT_GT(before.size(), data.size() / 4);
    EXPECT_LT(before.size(), data.size());
    EXPECT_TRUE(data.compare(0, before.size(), before) == 0);
    EXPECT_THROW(d.next(), DecodeError);
}

TEST(Decoder, TellsOtherFormatsTruncationAndMissingFiles) {
    TempDir tmp;
    auto data = sample(300000, 3);
    auto xz = xz_compress(data), bz = bzip2_compress(data);
    struct Case {
        std::string name, file;
        Codec codec;
        std::string failure;
    };
    const Case cases[] = {
        {"text as xz", data, Codec::xz, "not an xz-compressed file"},
        {"bzip2 as xz", bz, Codec::xz, "not an xz-compressed file"},
        {"xz as bzip2", xz, Codec::bzip2, "not a bzip2-compressed file"},
        {"truncated xz", xz.substr(0, xz.size() / 2), Codec::xz, "the xz file is truncated"},
        {"truncated bzip2", bz.substr(0, bz.size() / 2), Codec::bzip2,
         "the bzip2 file is truncated"},
        {"empty", "", Codec::xz, "the xz file is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(tmp / "f", c.file);
        Decoder d((tmp / "f").string(), c.codec);
        EXPECT_EQ(decode_until_failure(d).second, c.failure);
    }
    EXPECT_THROW(Decoder((tmp / "missing.xz").string(), Codec::xz), DecodeError);
}

TEST(Decoder, StopsItsThreadsWhenLeftBeforeTheEnd) {
    TempDir tmp;
    write_file(tmp / "f.xz", xz_compress(sample(8 << 20, 4), 64 * 1024));
    for (int read = 0; read < 3; ++read) {
        Decoder d((tmp / "f.xz").string(), Codec::xz);
        for (int i = 0; i < read; ++i) EXPECT_FALSE(d.next().empty());
    }
}

TEST(Decoder, AnIndexThatDoesNotMatchTheBlocksFailsAfterTheirBytes) {
    TempDir tmp;
    auto data = sample(1 << 20, 5);
    for (bool parallel : {true, false}) {
        SCOPED_TRACE(parallel);
        write_file(tmp / "f.xz", xz_with_index_claiming(xz_compress(data, 256 * 1024), 1u << 27));
        Decoder d((tmp / "f.xz").string(), Codec::xz, parallel);
        EXPECT_EQ(d.decoding_threads(), 1);
        auto [before, failure] = decode_until_failure(d);
        EXPECT_EQ(failure, "the xz data is damaged");
        EXPECT_TRUE(data.compare(0, before.size(), before) == 0);
    }
}
