/*
 * Digits are packed into chunks, the chunks are combined by recursive halving into base 10^9
 * limbs, and the limbs are printed nine digits at a time. All arithmetic runs on little-endian
 * limb vectors in which zero is the empty vector, so results are trimmed before their size is used
 * as a magnitude. An optional decimal lead is parsed straight into limbs and multiplied by the
 * power of the base that the digits span.
 */
#include "platform/YamlBigInt.hpp"

#include <algorithm>
#include <map>

namespace platform::yaml_bigint {

namespace {

// A natural number in limbs of nine decimal digits, least significant first, no high zeros.
using Limbs = std::vector<std::uint32_t>;
// Two limbs multiplied, plus a limb and a carry, stay below 10^18, so the 64-bit sums cannot
// overflow.
constexpr std::uint64_t kLimb = 1'000'000'000;
// Serves both as the limb count where product() starts splitting and as the chunk count up to
// which Converter works directly.
constexpr std::size_t kKaratsubaFrom = 40;

void trim(Limbs& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}

// r += x * kLimb^shift; r is long enough for the sum.
void add_shifted(Limbs& r, const Limbs& x, std::size_t shift) {
    std::uint64_t carry = 0;
    std::size_t i = 0;
    for (; i < x.size() || carry; ++i) {
        // Growth here lets sum() start from a bare copy of a: 999999999 + 1 becomes the limbs {0,
        // 1}.
        if (shift + i == r.size()) r.push_back(0);
        std::uint64_t sum = r[shift + i] + carry + (i < x.size() ? x[i] : 0);
        r[shift + i] = static_cast<std::uint32_t>(sum % kLimb);
        carry = sum / kLimb;
    }
}

Limbs sum(const Limbs& a, const Limbs& b) {
    Limbs r = a;
    add_shifted(r, b, 0);
    return r;
}

// x -= y, where x >= y.
void subtract(Limbs& x, const Limbs& y) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < x.size() && (i < y.size() || borrow); ++i) {
        std::int64_t d = static_cast<std::int64_t>(x[i]) - borrow - (i < y.size() ? y[i] : 0);
        // The lowest d is -10^9, so adding kLimb once always brings it back into range.
        borrow = d < 0;
        x[i] = static_cast<std::uint32_t>(d < 0 ? d + static_cast<std::int64_t>(kLimb) : d);
    }
    trim(x);
}

Limbs schoolbook(const Limbs& a, const Limbs& b) {
    Limbs r(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        // The last carry of a row lands in r[i + b.size()], which no earlier row has written.
        for (std::size_t j = 0; j < b.size() || carry; ++j) {
            std::uint64_t cur =
                r[i + j] + carry + (j < b.size() ? std::uint64_t{a[i]} * b[j] : 0);
            r[i + j] = static_cast<std::uint32_t>(cur % kLimb);
            carry = cur / kLimb;
        }
    }
    trim(r);
    return r;
}

// Limbs [from, to) as a number of their own. Bounds past the end are clamped, so a missing high
// half comes out as zero; the trim is needed because a low half may end in zero limbs.
Limbs slice(const Limbs& x, std::size_t from, std::size_t to) {
    from = std::min(from, x.size());
    to = std::min(to, x.size());
    Limbs r(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
    trim(r);
    return r;
}

Limbs product(const Limbs& a, const Limbs& b) {
    if (a.empty() || b.empty()) return {};
    // From here on a is the shorter factor, so the size tests need to look at one side only.
    if (a.size() > b.size()) return product(b, a);
    if (a.size() < kKaratsubaFrom) return schoolbook(a, b);
    if (2 * a.size() < b.size()) {
        // Unbalanced: b in pieces of a's length.
        Limbs r(a.size() + b.size(), 0);
        for (std::size_t from = 0; from < b.size(); from += a.size())
            add_shifted(r, product(a, slice(b, from, from + a.size())), from);
        trim(r);
        return r;
    }
    const std::size_t m = b.size() / 2;
    Limbs a0 = slice(a, 0, m), a1 = slice(a, m, a.size());
    Limbs b0 = slice(b, 0, m), b1 = slice(b, m, b.size());
    Limbs z0 = product(a0, b0), z2 = product(a1, b1);
    // (a0 + a1)(b0 + b1) less z0 and z2 leaves a0*b1 + a1*b0, the middle term. It is never
    // negative, as subtract() requires.
    Limbs z1 = product(sum(a0, a1), sum(b0, b1));
    subtract(z1, z0);
    subtract(z1, z2);
    Limbs r(a.size() + b.size() + 1, 0);
    add_shifted(r, z0, 0);
    add_shifted(r, z1, m);
    add_shifted(r, z2, 2 * m);
    trim(r);
    return r;
}

// Chunks of several digits, each below `chunk_base` (< kLimb), most significant first.
class Converter {
  public:
    Converter(std::vector<std::uint32_t> chunks, std::uint32_t chunk_base)
        : chunks_(std::move(chunks)), chunk_base_(chunk_base) {}

    Limbs value() { return value(0, chunks_.size()); }

  private:
    // The value of chunks [from, to): the high part times chunk_base^h plus the low h chunks,
    // h a power of two so that the powers are shared.
    Limbs value(std::size_t from, std::size_t to) {
        const std::size_t n = to - from;
        if (n <= kKaratsubaFrom) {
            Limbs r;
            // Horner's rule: multiply what is there by chunk_base_ and add the next chunk as the
            // initial carry.
            for (std::size_t i = from; i < to; ++i) {
                std::uint64_t carry = chunks_[i];
                for (auto& limb : r) {
                    std::uint64_t cur = std::uint64_t{limb} * chunk_base_ + carry;
                    limb = static_cast<std::uint32_t>(cur % kLimb);
                    carry = cur / kLimb;
                }
                while (carry) {
                    r.push_back(static_cast<std::uint32_t>(carry % kLimb));
                    carry /= kLimb;
                }
            }
            trim(r);
            return r;
        }
        // Ends with h < n <= 2h, so neither part is empty: 100 chunks split into 36 high and 64
        // low.
        std::size_t h = 1;
        while (2 * h < n) h *= 2;
        Limbs r = product(value(from, to - h), power(h));
        add_shifted(r, value(to - h, to), 0);
        trim(r);
        return r;
    }

    // chunk_base^h for h a power of two.
    const Limbs& power(std::size_t h) {
        // References into a std::map survive later insertions, so a power already handed out stays
        // valid while deeper calls add more.
        if (auto found = powers_.find(h); found != powers_.end()) return found->second;
        Limbs p;
        if (h == 1) {
            p = {chunk_base_};
        } else {
            const Limbs& half = power(h / 2);
            p = product(half, half);
        }
        return powers_.emplace(h, std::move(p)).first->second;
    }

    std::vector<std::uint32_t> chunks_;
    std::uint32_t chunk_base_;
    std::map<std::size_t, Limbs> powers_;
};

// The value of `digits` in `base`.
Limbs convert(const std::vector<std::uint8_t>& digits, unsigned base) {
    // As many digits per chunk as stay below one limb.
    std::size_t per_chunk = 0;
    std::uint64_t chunk_base = 1;
    // Base 16 gives 7 digits per chunk (16^7 = 268435456), base 60 gives 5.
    while (chunk_base * base < kLimb) {
        chunk_base *= base;
        ++per_chunk;
    }
    std::vector<std::uint32_t> chunks;
    chunks.reserve(digits.size() / per_chunk + 1);
    // The odd digits go into the leading chunk, since every later one must be full to weigh
    // exactly chunk_base: 16 hex digits split as 2, 7, 7.
    const std::size_t first = digits.size() % per_chunk;
    std::uint32_t chunk = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        chunk = chunk * base + digits[i];
        if (i + 1 == first || (i + 1 > first && (i + 1 - first) % per_chunk == 0)) {
            chunks.push_back(chunk);
            chunk = 0;
        }
    }
    return Converter(std::move(chunks), static_cast<std::uint32_t>(chunk_base)).value();
}

Limbs from_decimal(std::string_view text) {
    Limbs r;
    // Groups of nine are cut from the end, so the first group may be shorter. Empty text gives
    // zero.
    for (std::size_t end = text.size(); end > 0; end = end > 9 ? end - 9 : 0) {
        std::uint32_t limb = 0;
        for (std::size_t i = end > 9 ? end - 9 : 0; i < end; ++i)
            limb = limb * 10 + static_cast<std::uint32_t>(text[i] - '0');
        r.push_back(limb);
    }
    trim(r);
    return r;
}

}  // namespace

std::string to_decimal(std::string_view lead, const std::vector<std::uint8_t>& digits,
                       unsigned base) {
    Limbs value = convert(digits, base);
    if (Limbs high = from_decimal(lead); !high.empty()) {
        // A one followed by n zeros is base^n. With lead "3", digits {1, 2} and base 60 the result
        // is 3 * 3600 + 62 = 10862.
        std::vector<std::uint8_t> one(digits.size() + 1, 0);
        one[0] = 1;
        Limbs shifted = product(high, convert(one, base));
        add_shifted(shifted, value, 0);
        value = std::move(shifted);
    }
    if (value.empty()) return "0";
    std::string text = std::to_string(value.back());
    for (auto limb = value.rbegin() + 1; limb != value.rend(); ++limb) {
        std::string part = std::to_string(*limb);
        // Limbs below the top one need their zeros back: {5, 1} prints as 1000000005.
        text.append(9 - part.size(), '0');
        text += part;
    }
    return text;
}

}  // namespace platform::yaml_bigint
