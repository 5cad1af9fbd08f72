#pragma once
// The decoded bytes of an xz or bzip2 file, produced ahead on threads of their own while the
// caller consumes them in order. An xz file of several blocks is decoded two blocks at a time;
// memory stays bounded (the dictionaries plus a fixed amount of decoded bytes held ahead).
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Decoder {
public:
    enum class Codec { xz, bzip2 };
    // `parallel` false: one decoding thread, whatever the file's layout.
    Decoder(const std::string& utf8_path, Codec codec, bool parallel = true);
    ~Decoder();  // stops the threads
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The next decoded bytes in file order, valid until the next call; empty at the end.
    // Throws DecodeError when the file is missing, of another format or damaged; the bytes
    // before the damage have been handed out first.
    std::string_view next();

    // The share of the file (0 to 1) that was decoded to give the bytes handed out so far: how
    // far a reader of the decoded bytes has come, told before their whole length is known.
    double consumed_share() const;

    // How many threads decode at once (for tests and the benchmark).
    int decoding_threads() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
