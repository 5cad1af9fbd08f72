/*
 * Finds how many entries a 7z archive lists by reading its end header, without unpacking any
 * member. The fixed start of the file gives the place and size of that header, which is either
 * plain or itself packed; a packed one is decoded with liblzma and read again. The readers share
 * one cursor and must consume each block in full, because the next block starts where the last one
 * ended. Anything unexpected throws Malformed, which the public function turns into an empty
 * result.
 */
#include "platform/SevenZipCount.hpp"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/Paths.hpp"

namespace platform {
namespace {

// The property ids of the 7z header that this reader meets.
enum : std::uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEncodedHeader = 0x17,
};

constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;
// 64 MiB, the limit for a header as stored, packed and unpacked, checked before memory is set
// aside for it.
constexpr std::uint64_t kMaxHeaderSize = 64u << 20;

// Carries no reason, since each failure ends in the same empty result.
struct Malformed {};

// A cursor over bytes it does not own: the vector must stay alive and unchanged while it is in
// use. Reading past the end throws Malformed, so loops that wait for an end marker also stop on
// cut-off input.
class Bytes {
public:
    explicit Bytes(const std::vector<std::uint8_t>& data)
        : p_(data.data()), end_(data.data() + data.size()) {}

    std::uint8_t byte() {
        if (p_ == end_) throw Malformed{};
        return *p_++;
    }
    // 7z's variable-length number: the leading one bits of the first byte count the bytes that
    // follow, little-endian; the rest of the first byte gives the high bits.
    std::uint64_t number() {
        // For 0x81 0x02 one leading bit is set, so one byte follows: 0x02 is the low part, the
        // remaining bit of the first byte adds 1 << 8, and the result is 258.
        std::uint8_t first = byte();
        std::uint64_t value = 0;
        int extra = 0;
        for (std::uint8_t mask = 0x80; extra < 8 && (first & mask); mask >>= 1) ++extra;
        for (int i = 0; i < extra; ++i) value |= std::uint64_t(byte()) << (8 * i);
        // With seven or eight extra bytes the first byte has no value bits left, and a shift by 64
        // would be undefined.
        if (extra < 7) value |= std::uint64_t(first & (0xFF >> (extra + 1))) << (8 * extra);
        return value;
    }
    std::uint32_t uint32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }
    void skip(std::uint64_t n) {
        if (n > left()) throw Malformed{};
        p_ += n;
    }
    std::uint64_t left() const { return std::uint64_t(end_ - p_); }
    // A count of items that take at least `bits` each of what is left: larger is a lie, and
    // nothing is allocated for it.
    std::uint64_t count(std::uint64_t n, std::uint64_t bits = 8) const {
        // With 10 bytes left and 32 bits an item, at most 80 / 32 = 2 items are believed.
        if (n > left() * 8 / bits) throw Malformed{};
        return n;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

struct Coder {
    std::vector<std::uint8_t> id, props;
};

struct Folder {
    std::vector<Coder> coders;
    std::uint64_t out_streams = 0;
    std::vector<std::uint64_t> unpack_sizes;  // one per out stream
    // Says whether the folder's own checksum is stored, which decides what the substreams block
    // leaves out.
    bool crc_defined = false;
};

struct StreamsInfo {
    std::uint64_t pack_pos = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
};

// The highest bit comes first: 0xA0 with n = 3 gives true, false, true. Unused bits of the last
// byte are ignored.
std::vector<bool> bit_vector(Bytes& in, std::uint64_t n) {
    std::vector<bool> bits(in.count(n, 1));
    std::uint8_t b = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i % 8 == 0) b = in.byte();
        bits[i] = b & (0x80 >> (i % 8));
    }
    return bits;
}

// A nonzero first byte means that every item has a checksum; otherwise a bit vector tells which
// do. The checksums are read just to move past them, and the flags are returned.
std::vector<bool> digests(Bytes& in, std::uint64_t n) {
    std::vector<bool> defined =
        in.byte() ? std::vector<bool>(in.count(n, 32), true) : bit_vector(in, n);
    for (bool d : defined)
        if (d) in.uint32();
    return defined;
}

void read_pack_info(Bytes& in, StreamsInfo& info) {
    info.pack_pos = in.number();
    auto n = in.count(in.number());
    for (std::uint8_t id; (id = in.byte()) != kEnd;) {
        if (id == kSize) {
            for (std::uint64_t i = 0; i < n; ++i) info.pack_sizes.push_back(in.number());
        } else if (id == kCRC) {
            digests(in, n);
        } else {
            throw Malformed{};
        }
    }
}

// Keeps the coders and the number of out streams; the wiring between coders is read and dropped,
// as it has no length to jump over.
Folder read_folder(Bytes& in) {
    Folder f;
    std::uint64_t in_streams = 0;
    auto coders = in.number();
    if (coders == 0 || coders > 64) throw Malformed{};
    for (std::uint64_t i = 0; i < coders; ++i) {
        auto flags = in.byte();
        if (flags & 0x80) throw Malformed{};  // alternative methods: never written
        Coder c;
        // The low four bits of flags give the length of the id; 0x10 announces stream counts other
        // than one in and one out, and 0x20 announces properties.
        for (int k = 0; k < (flags & 0x0F); ++k) c.id.push_back(in.byte());
        std::uint64_t ins = 1, outs = 1;
        if (flags & 0x10) {
            ins = in.number();
            outs = in.number();
        }
        if (flags & 0x20) {
            auto size = in.count(in.number());
            for (std::uint64_t k = 0; k < size; ++k) c.props.push_back(in.byte());
        }
        in_streams += ins;
        f.out_streams += outs;
        f.coders.push_back(std::move(c));
    }
    // Zero out streams must be refused here, or the subtraction below would wrap to a huge number
    // of pairs.
    if (f.out_streams == 0 || f.out_streams > 64 || in_streams > 64) throw Malformed{};
    auto bind_pairs = f.out_streams - 1;
    for (std::uint64_t i = 0; i < bind_pairs; ++i) {
        in.number();
        in.number();
    }
    if (in_streams < bind_pairs) throw Malformed{};
    // In streams not fed by another coder come from the file. Four in and two out make one pair
    // and three packed streams, whose indexes follow; a single one has no index stored.
    auto packed = in_streams - bind_pairs;
    if (packed > 1)
        for (std::uint64_t i = 0; i < packed; ++i) in.number();
    return f;
}

void read_unpack_info(Bytes& in, StreamsInfo& info) {
    if (in.byte() != kFolder) throw Malformed{};
    auto n = in.count(in.number(), 16);  // a folder takes two bytes at least
    if (in.byte() != 0) throw Malformed{};  // folders stored elsewhere: never written
    for (std::uint64_t i = 0; i < n; ++i) info.folders.push_back(read_folder(in));
    if (in.byte() != kCodersUnPackSize) throw Malformed{};
    // The sizes come after all the folders, in folder order, so they need a second pass.
    for (auto& f : info.folders)
        for (std::uint64_t i = 0; i < f.out_streams; ++i) f.unpack_sizes.push_back(in.number());
    for (std::uint8_t id; (id = in.byte()) != kEnd;) {
        if (id != kCRC) throw Malformed{};
        auto defined = digests(in, info.folders.size());
        for (std::size_t i = 0; i < defined.size(); ++i) info.folders[i].crc_defined = defined[i];
    }
}

// Relies on the folders read before it: their number sets how many stream counts follow, and their
// checksum flags how many digests. Without a count block each folder holds one stream.
void skip_substreams_info(Bytes& in, const StreamsInfo& info) {
    std::vector<std::uint64_t> per_folder(info.folders.size(), 1);
    auto id = in.byte();
    if (id == kNumUnPackStream) {
        // Each stream but a folder's first has its size stored.
        for (auto& n : per_folder)
            if ((n = in.number()) > 0) in.count(n - 1);
        id = in.byte();
    }
    if (id == kSize) {
        for (auto n : per_folder)
            for (std::uint64_t i = 1; i < n; ++i) in.number();
        id = in.byte();
    }
    if (id == kCRC) {
        std::uint64_t unknown = 0;
        // A folder with one stream and its own checksum has none repeated here. Beside such a
        // folder, one with three streams makes three digests to read.
        for (std::size_t i = 0; i < per_folder.size(); ++i)
            if (per_folder[i] != 1 || !info.folders[i].crc_defined) unknown += per_folder[i];
        digests(in, unknown);
        id = in.byte();
    }
    if (id != kEnd) throw Malformed{};
}

StreamsInfo read_streams_info(Bytes& in) {
    StreamsInfo info;
    for (std::uint8_t id; (id = in.byte()) != kEnd;) {
        if (id == kPackInfo)
            read_pack_info(in, info);
        else if (id == kUnPackInfo)
            read_unpack_info(in, info);
        else if (id == kSubStreamsInfo)
            skip_substreams_info(in, info);
        else
            throw Malformed{};
    }
    return info;
}

// A packed header is one folder of one LZMA, LZMA2 or copy coder.
std::vector<std::uint8_t> unpack_header(std::ifstream& file, std::uint64_t file_size,
                                        const StreamsInfo& info) {
    // Positions in info count from the end of the 32-byte signature header, and file_size leaves
    // those bytes out too.
    if (info.folders.size() != 1 || info.pack_sizes.size() != 1) throw Malformed{};
    const auto& folder = info.folders[0];
    if (folder.coders.size() != 1 || folder.unpack_sizes.empty()) throw Malformed{};
    auto unpacked_size = folder.unpack_sizes.back();
    auto packed_size = info.pack_sizes[0];
    if (unpacked_size > kMaxHeaderSize || packed_size > kMaxHeaderSize) throw Malformed{};
    // The position is compared first, so that the subtraction cannot wrap.
    if (info.pack_pos > file_size || packed_size > file_size - info.pack_pos) throw Malformed{};
    std::vector<std::uint8_t> packed(packed_size);
    file.seekg(static_cast<std::streamoff>(kSignatureHeaderSize + info.pack_pos));
    if (!file.read(reinterpret_cast<char*>(packed.data()), std::streamsize(packed_size)))
        throw Malformed{};

    const auto& coder = folder.coders[0];
    // The copy coder changes nothing, so the packed bytes already are the header.
    if (coder.id == std::vector<std::uint8_t>{0x00}) return packed;
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.id == std::vector<std::uint8_t>{0x03, 0x01, 0x01})
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (coder.id == std::vector<std::uint8_t>{0x21})
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        throw Malformed{};  // encrypted, or a method headers are not packed with
    if (lzma_properties_decode(&filters[0], nullptr, coder.props.data(), coder.props.size()) !=
        LZMA_OK)
        throw Malformed{};
    // A dictionary larger than the whole output is never needed.
    auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
    opts->dict_size = std::clamp<std::uint64_t>(unpacked_size, LZMA_DICT_SIZE_MIN, opts->dict_size);

    lzma_stream strm = LZMA_STREAM_INIT;
    auto ret = lzma_raw_decoder(&strm, filters);
    // Freed before the result is checked, so that a failed set-up does not leak the options.
    free(filters[0].options);
    if (ret != LZMA_OK) throw Malformed{};
    strm.next_in = packed.data();
    strm.avail_in = packed.size();
    // The output grows as it is decoded: the stored size is only what the header claims.
    constexpr std::size_t kGrowth = 1u << 20;
    std::vector<std::uint8_t> out;
    // A claimed 2.5 MiB grows to 1, 2 and then 2.5 MiB, and each step is taken only after the one
    // before was filled.
    while (out.size() < unpacked_size && ret == LZMA_OK) {
        auto have = out.size();
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(unpacked_size, have + kGrowth)));
        // Set anew on each pass, as growing the vector may move its data.
        strm.next_out = out.data() + have;
        strm.avail_out = out.size() - have;
        while (strm.avail_out > 0) {
            ret = lzma_code(&strm, LZMA_RUN);
            if (ret != LZMA_OK || (strm.avail_in == 0 && strm.avail_out > 0)) break;
        }
        // Room left over means that the input ran out or the decoder stopped, so growing further
        // would not help.
        if (strm.avail_out > 0) break;
    }
    // LZMA_OK counts as well as the end of the stream, since raw LZMA data may have no end marker;
    // a full output is what decides.
    bool complete = out.size() == unpacked_size && strm.avail_out == 0 &&
                    (ret == LZMA_OK || ret == LZMA_STREAM_END);
    lzma_end(&strm);
    if (!complete) throw Malformed{};
    return out;
}

std::size_t files_in_header(Bytes& in) {
    auto id = in.byte();
    // Each property is an id, a length and that many bytes, so unknown ones can be skipped.
    if (id == kArchiveProperties) {
        while (in.byte() != kEnd) in.skip(in.number());
        id = in.byte();
    }
    if (id == kAdditionalStreamsInfo) {
        // The result is dropped; the call is made to bring the cursor to the next id.
        read_streams_info(in);
        id = in.byte();
    }
    if (id == kMainStreamsInfo) {
        read_streams_info(in);
        id = in.byte();
    }
    if (id == kEnd) return 0;  // an archive without files
    if (id != kFilesInfo) throw Malformed{};
    // The stored number is the answer, and the entries behind it are not looked at. Each is taken
    // to need a byte at least, so a number beyond the bytes left is refused.
    return static_cast<std::size_t>(in.count(in.number()));
}

std::size_t count_members(std::ifstream& file) {
    std::uint8_t start[kSignatureHeaderSize];
    if (!file.read(reinterpret_cast<char*>(start), sizeof start)) throw Malformed{};
    if (std::memcmp(start, kSignature, sizeof kSignature) != 0) throw Malformed{};
    std::uint64_t offset = 0, size = 0;
    for (int i = 0; i < 8; ++i) {
        // Both fields are little-endian: the offset in bytes 12 to 19, the size in bytes 20 to 27.
        offset |= std::uint64_t(start[12 + i]) << (8 * i);
        size |= std::uint64_t(start[20 + i]) << (8 * i);
    }
    if (size == 0) return 0;  // an empty archive has no end header
    file.seekg(0, std::ios::end);
    // Cannot go below zero, as the 32 bytes were read above.
    auto file_size = static_cast<std::uint64_t>(file.tellg()) - kSignatureHeaderSize;
    if (size > kMaxHeaderSize || offset > file_size || size > file_size - offset) throw Malformed{};
    std::vector<std::uint8_t> header(size);
    file.seekg(static_cast<std::streamoff>(kSignatureHeaderSize + offset));
    if (!file.read(reinterpret_cast<char*>(header.data()), std::streamsize(size)))
        throw Malformed{};
    // Up to three packed layers around a plain header are followed; the limit ends a chain of
    // headers that keep unpacking to packed ones.
    for (int depth = 0; depth < 4; ++depth) {
        Bytes in(header);
        auto id = in.byte();
        if (id == kHeader) return files_in_header(in);
        if (id != kEncodedHeader) throw Malformed{};
        // The stream description is read in full before header is replaced, because the cursor
        // points into the old bytes.
        header = unpack_header(file, file_size, read_streams_info(in));
    }
    throw Malformed{};
}

}  // namespace

// An empty result means that the count is not known, unlike 0, which stands for an archive without
// entries.
std::optional<std::size_t> seven_zip_member_count(const std::string& path) {
    std::ifstream file(utf8_path(path), std::ios::binary);
    if (!file) return std::nullopt;
    try {
        return count_members(file);
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace platform
