/*
 * Builds the table by asking iconv to convert each byte value on its own to UTF-32LE. A byte that
 * iconv rejects is entered as -1. A byte that only starts a sequence, or that does not give
 * exactly one code point, makes the whole encoding count as not single-byte.
 */
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/Charset.hpp"

namespace platform {
namespace {

class Converter {
public:
    explicit Converter(const std::string& from) : cd_(::iconv_open("UTF-32LE", from.c_str())) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The code point of one byte: -1 when undefined, -2 when the byte only starts a sequence.
    int code_point(unsigned char byte) {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        unsigned char out[8];
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(out);
        size_t in_left = 1, out_left = sizeof out;
        if (::iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1))
            return errno == EINVAL ? -2 : -1;
        if (sizeof out - out_left != 4) return -2;
        // UTF-32LE puts the lowest byte first: AC 20 00 00 becomes 0x20AC.
        return out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::array<int, 256>> single_byte_code_points(std::string_view name) {
    Converter conv{std::string(name)};
    if (!conv.ok()) return std::nullopt;
    std::array<int, 256> map{};
    for (int b = 0; b < 256; ++b) {
        int cp = conv.code_point(static_cast<unsigned char>(b));
        if (cp == -2) return std::nullopt;
        map[b] = cp;
    }
    return map;
}

}  // namespace platform
