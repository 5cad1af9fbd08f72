#include "support/ArchiveMaker.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>

#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/Archive.hpp"
#include "platform/Paths.hpp"

namespace testsupport {
namespace {

void set_format(::archive* a, Format format) {
    switch (format) {
        case Format::zip:
            archive_write_set_format_zip(a);
            archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
            break;
        case Format::zip_stored:
            archive_write_set_format_zip(a);
            archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
            archive_write_set_format_option(a, "zip", "compression", "store");
            break;
        case Format::seven_zip:
            archive_write_set_format_7zip(a);
            break;
        case Format::seven_zip_stored:
            archive_write_set_format_7zip(a);
            archive_write_set_format_option(a, "7zip", "compression", "store");
            break;
        case Format::tar_bzip2:
            archive_write_add_filter_bzip2(a);
            archive_write_set_format_pax_restricted(a);
            break;
        case Format::tar_xz:
            archive_write_add_filter_xz(a);
            archive_write_set_format_pax_restricted(a);
            break;
        case Format::tar_gzip:
            archive_write_add_filter_gzip(a);
            archive_write_set_format_pax_restricted(a);
            break;
        case Format::tar:
            archive_write_set_format_pax_restricted(a);
            break;
        case Format::bzip2_only:
            archive_write_add_filter_bzip2(a);
            archive_write_set_format_raw(a);
            break;
    }
    // Names as UTF-8 whatever the thread's encoding (Windows has no UTF-8 locale).
    archive_write_set_format_option(a, "pax", "hdrcharset", "UTF-8");
}

// Windows keeps names in wide form: UTF-8 alone would be converted through the ANSI code page.
std::wstring wide(const std::string& utf8) {
    return platform::utf8_path(utf8).wstring();
}
bool wide_names() {
    return platform::native_path_style() == platform::PathStyle::windows;
}

void set_name(archive_entry* e, const std::string& name) {
    if (wide_names())
        archive_entry_copy_pathname_w(e, wide(name).c_str());
    else
        archive_entry_set_pathname_utf8(e, name.c_str());
}
void set_symlink(archive_entry* e, const std::string& target) {
    if (wide_names())
        archive_entry_copy_symlink_w(e, wide(target).c_str());
    else
        archive_entry_set_symlink_utf8(e, target.c_str());
}
void set_hardlink(archive_entry* e, const std::string& target) {
    if (wide_names())
        archive_entry_copy_hardlink_w(e, wide(target).c_str());
    else
        archive_entry_set_hardlink_utf8(e, target.c_str());
}

void describe(archive_entry* e, const Member& m) {
    set_name(e, m.name);
    archive_entry_set_mtime(e, m.mtime, 0);
    switch (m.type) {
        case Member::Type::file:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, m.mode);
            archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
            break;
        case Member::Type::folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case Member::Type::symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            set_symlink(e, m.data);
            break;
        case Member::Type::hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            set_hardlink(e, m.data);
            archive_entry_set_size(e, 0);
            break;
        case Member::Type::char_device:
        case Member::Type::block_device:
            archive_entry_set_filetype(
                e, m.type == Member::Type::char_device ? AE_IFCHR : AE_IFBLK);
            archive_entry_set_perm(e, 0666);
            archive_entry_set_rdevmajor(e, 1);
            archive_entry_set_rdevminor(e, 3);
            break;
        case Member::Type::fifo:
            archive_entry_set_filetype(e, AE_IFIFO);
            archive_entry_set_perm(e, 0644);
            break;
    }
}

}  // namespace

// mtime is left to its default here and in the functions below, so members carry the same fixed
// time on every run.
Member file(std::string name, std::string data, int mode) {
    return {Member::Type::file, std::move(name), std::move(data), mode};
}
Member folder(std::string name) {
    return {Member::Type::folder, std::move(name), "", 0755};
}
Member symlink_to(std::string name, std::string target) {
    return {Member::Type::symlink, std::move(name), std::move(target), 0777};
}
Member hardlink_to(std::string name, std::string target) {
    return {Member::Type::hardlink, std::move(name), std::move(target), 0644};
}

Member special(Member::Type type, std::string name) {
    return {type, std::move(name), "", 0644};
}

void make_archive(const std::filesystem::path& out, Format format,
                  const std::vector<Member>& members) {
    platform::archive_os::Utf8Names utf8;  // the writers read names in the thread's encoding
    std::unique_ptr<::archive, int (*)(::archive*)> a(archive_write_new(), archive_write_free);
    set_format(a.get(), format);
    int opened = wide_names() ? archive_write_open_filename_w(a.get(), out.wstring().c_str())
                              : archive_write_open_filename(a.get(), out.string().c_str());
    if (opened != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    for (const auto& m : members) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(),
                                                                   archive_entry_free);
        describe(e.get(), m);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a.get()));
        if (m.type == Member::Type::file && !m.data.empty())
            archive_write_data(a.get(), m.data.data(), m.data.size());
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
}

std::string xz_compress(const std::string& data, std::size_t block_size) {
    lzma_mt mt{};
    mt.threads = 2;
    mt.block_size = block_size;
    mt.preset = 1;
    mt.check = LZMA_CHECK_CRC64;
    lzma_stream strm = LZMA_STREAM_INIT;
    // A block size selects the multi-threaded encoder, which cuts the input into blocks: 2500
    // bytes at 1000 give blocks of 1000, 1000 and 500. Zero selects the plain encoder with a
    // single block.
    if ((block_size ? lzma_stream_encoder_mt(&strm, &mt)
                    : lzma_easy_encoder(&strm, 1, LZMA_CHECK_CRC64)) != LZMA_OK)
        throw std::runtime_error("xz encoder");
    // The buffer has to hold the whole result, since lzma_code is called just once. 1000 bytes of
    // input get 1000 + 500 + 65536 = 67036 bytes of room.
    std::string out(data.size() + data.size() / 2 + 65536, '\0');
    strm.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    strm.avail_in = data.size();
    strm.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    strm.avail_out = out.size();
    auto r = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    // Anything but the end of the stream, including a full buffer, counts as failure. The check
    // comes after lzma_end so that the encoder's memory is freed either way.
    if (r != LZMA_STREAM_END) throw std::runtime_error("xz encoder");
    return out;
}

std::string bzip2_compress(const std::string& data) {
    // bzip2 can enlarge data it cannot compress, hence the extra hundredth and the fixed reserve.
    // len enters the call as the capacity and returns as the length used.
    std::string out(data.size() + data.size() / 100 + 1024, '\0');
    auto len = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 encoder");
    out.resize(len);
    return out;
}

namespace {
void put_vli(std::string& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
    out += static_cast<char>(v);
}
std::uint64_t get_vli(const std::string& in, std::size_t& at) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        auto b = static_cast<unsigned char>(in.at(at++));
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}
void put_le32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t crc32_of(const std::string& bytes, std::size_t at, std::size_t n) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), n, 0);
}
}  // namespace

namespace {
void le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

void make_raw_zip(const std::filesystem::path& out, const std::vector<RawZipMember>& members) {
    const std::uint32_t dos_time = 0, dos_date = ((2020 - 1980) << 9) | (1 << 5) | 1;
    std::string file, central;
    for (const auto& m : members) {
        std::string extra;
        if (!m.unicode_path.empty()) {
            le(extra, 0x7075, 2);
            le(extra, 5 + m.unicode_path.size(), 2);
            extra += '\x01';
            le(extra, crc32_of(m.name, 0, m.name.size()), 4);
            extra += m.unicode_path;
        }
        const std::uint32_t crc = crc32_of(m.data, 0, m.data.size());
        const std::uint16_t flags = m.utf8_flag ? 0x0800 : 0;
        auto offset = file.size();
        le(file, 0x04034b50, 4);
        for (auto v : {20u, unsigned(flags), 0u, dos_time, dos_date}) le(file, v, 2);
        for (auto v : {std::size_t(crc), m.data.size(), m.data.size()}) le(file, v, 4);
        le(file, m.name.size(), 2);
        le(file, extra.size(), 2);
        file += m.name + extra + m.data;
        le(central, 0x02014b50, 4);
        for (auto v : {0x0314u, 20u, unsigned(flags), 0u, dos_time, dos_date}) le(central, v, 2);
        for (auto v : {std::size_t(crc), m.data.size(), m.data.size()}) le(central, v, 4);
        for (auto v : {m.name.size(), extra.size(), std::size_t(0), std::size_t(0), std::size_t(0)})
            le(central, v, 2);
        le(central, std::uint32_t(0100644) << 16, 4);
        le(central, offset, 4);
        central += m.name + extra;
    }
    auto central_at = file.size();
    file += central;
    le(file, 0x06054b50, 4);
    for (auto v : {std::size_t(0), std::size_t(0), members.size(), members.size()}) le(file, v, 2);
    le(file, central.size(), 4);
    le(file, central_at, 4);
    le(file, 0, 2);
    std::ofstream(out, std::ios::binary) << file;
}

std::string raw_ustar(const std::vector<Member>& members) {
    std::string tar;
    auto octal = [](std::string& h, std::size_t at, std::size_t width, std::uint64_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*llo", int(width - 1), static_cast<unsigned long long>(v));
        h.replace(at, width - 1, buf);
    };
    for (const auto& m : members) {
        std::string h(512, '\0');
        h.replace(0, std::min<std::size_t>(m.name.size(), 100), m.name.substr(0, 100));
        octal(h, 100, 8, static_cast<std::uint64_t>(m.mode));
        octal(h, 108, 8, 0);
        octal(h, 116, 8, 0);
        octal(h, 124, 12, m.data.size());
        octal(h, 136, 12, static_cast<std::uint64_t>(m.mtime));
        h[156] = '0';
        h.replace(257, 8, std::string("ustar\0" "00", 8));
        h.replace(148, 8, std::string(8, ' '));
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%06o", sum);
        h.replace(148, 7, std::string(buf, 6) + '\0');
        tar += h + m.data + std::string((512 - m.data.size() % 512) % 512, '\0');
    }
    return tar + std::string(1024, '\0');
}

std::string xz_with_index_claiming(const std::string& xz, std::uint64_t records) {
    const auto footer_at = xz.size() - LZMA_STREAM_HEADER_SIZE;
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(xz[footer_at + 4 + i])) << (8 * i);
    const std::size_t index_size = (stored + 1) * 4, index_at = footer_at - index_size;
    const auto old_index = xz.substr(index_at, index_size);
    std::size_t at = 1;
    auto count = get_vli(old_index, at);
    auto records_at = at;
    for (std::uint64_t r = 0; r < 2 * count; ++r) get_vli(old_index, at);
    // The real records follow the claim, so the decoder takes them as the start of its list.
    std::string index(1, '\0');
    put_vli(index, records);
    index += old_index.substr(records_at, at - records_at);
    index.resize((index.size() + 3) / 4 * 4, '\0');
    index += std::string(4, '\0');
    put_le32(index, index.size() - 4, crc32_of(index, 0, index.size() - 4));
    auto footer = xz.substr(footer_at);
    put_le32(footer, 4, static_cast<std::uint32_t>(index.size() / 4 - 1));
    put_le32(footer, 0, crc32_of(footer, 4, 6));
    return xz.substr(0, index_at) + index + footer;
}

void damage_zip_member(const std::filesystem::path& zip, const std::string& name) {
    std::string bytes;
    {
        // The inner scope closes the reader before the same file is opened again for writing.
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first occurrence is the local header's name, followed by its extra field.
    auto name_at = bytes.find(name);
    // A local header has 30 fixed bytes before the name. The name must not occur earlier in the
    // file, for instance inside a longer member name.
    if (name_at == std::string::npos || name_at < 30) throw std::runtime_error("no member " + name);
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The two bytes just before the name hold the length of the extra field, low byte first: 28
    // and 0 give 28, while 9 and 1 give 265.
    auto extra_len = byte(name_at - 2) + 256u * byte(name_at - 1);
    auto data_at = name_at + name.size() + extra_len;
    // Inverting is certain to change each byte. Six bytes at most are touched, and the second
    // condition stops at the end of the file.
    for (auto i = data_at; i < data_at + 6 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void damage_stored_data(const std::filesystem::path& archive, const std::string& data) {
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto at = bytes.find(data);
    if (at == std::string::npos || data.empty()) throw std::runtime_error("no such stored data");
    bytes[at + data.size() / 2] = static_cast<char>(~bytes[at + data.size() / 2]);
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string seven_zip_claiming_huge_counts() {
    // Header, main streams, pack info at 0 with 2^33 streams, then their CRCs "all defined".
    const std::string header("\x01\x04\x06\x00\xF8\x00\x00\x00\x00\x02\x0A\x01\x00\x00\x00", 15);
    auto le = [](std::uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    auto crc = [](const std::string& bytes) {
        return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
    };
    auto next = le(0, 8) + le(header.size(), 8) + le(crc(header), 4);
    return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + le(crc(next), 4) + next + header;
}

void run(const std::string& command_line) {
    if (std::system(command_line.c_str()) != 0)
        throw std::runtime_error("command failed: " + command_line);
}

std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    // Inside single quotes a POSIX shell cannot escape a quote, so each one closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace testsupport
