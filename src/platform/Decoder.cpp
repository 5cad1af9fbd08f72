/*
 * Decodes an xz or bzip2 file on background threads and hands out the bytes in file order. The
 * constructor plans the jobs, one for each xz block or one for the whole file, and starts the
 * workers. A worker takes the next job number, pumps file input through liblzma or libbz2 and
 * publishes filled chunks to the job's slot. next() drains the slot of the current job, then moves
 * on to the following one, and returns used buffers to a pool. One mutex guards the slots,
 * counters and pool; one condition variable wakes workers and consumer alike.
 */
#include "platform/Decoder.hpp"

#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Paths.hpp"

namespace platform {
namespace {

// Size of each output buffer; a chunk counts as full, and is published, at exactly this size.
constexpr std::size_t kChunk = 512 * 1024;
constexpr std::size_t kInput = 64 * 1024;
// Decoded chunks queued for the block being consumed, and decoded bytes held for later blocks.
constexpr std::size_t kQueuedCurrent = 4;
constexpr std::size_t kAheadBudget = 12u << 20;
// What the two block decoders' dictionaries may take together.
constexpr std::uint64_t kDictionaryBudget = 24u << 20;
// Largest xz index that plan_blocks() loads; a file with a larger one is decoded in one piece.
constexpr std::uint64_t kMaxIndex = 64u << 20;
// What a whole-file decoder may take: the largest dictionary that xz writes, and a little more.
// A damaged header that claims more is refused, not asked of the system.
constexpr std::uint64_t kStreamMemLimit = (1536u << 20) + (64u << 20);

struct Chunk {
    // Has kChunk bytes of room whatever `size` says. Null means that no chunk is held, which
    // next() tests.
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::uint64_t through = 0;  // the file offset up to which input went into the chunk
};

// A piece of the file decoded by one worker: an xz block, or the whole file.
struct Job {
    // `offset` and `size` count bytes of the file, `unpacked` decoded bytes. A whole-file job
    // leaves `unpacked` at 0 and does not check it.
    std::uint64_t offset = 0, size = 0, unpacked = 0;
};

// What one job has ready for next(). `finished` is set after the job's last chunk, and `error` is
// empty on success. `bytes` sums the queued chunks, so that they can be taken out of `ahead_bytes`
// when the job becomes the current one.
struct Slot {
    std::deque<Chunk> chunks;
    std::size_t bytes = 0;
    bool finished = false;
    std::string error;
};

class Input {
public:
    explicit Input(const std::string& path) : file_(utf8_path(path), std::ios::binary) {
        if (!file_) throw DecodeError("cannot open '" + path + "'");
    }
    // Leaves the position at the end of the file, so a seek() must come before the next read.
    std::uint64_t size() {
        file_.seekg(0, std::ios::end);
        return static_cast<std::uint64_t>(file_.tellg());
    }
    void seek(std::uint64_t at) {
        // A short read leaves the stream in a failed state, in which seekg() would do nothing.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(at));
    }
    // Up to `n` bytes; fewer only at the end of the file.
    std::size_t read(std::uint8_t* into, std::size_t n) {
        file_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(file_.gcount());
    }
    bool read_exactly(std::uint8_t* into, std::size_t n) { return read(into, n) == n; }

private:
    std::ifstream file_;
};

std::string lzma_failure(lzma_ret r) {
    switch (r) {
        case LZMA_FORMAT_ERROR:
            return "not an xz-compressed file";
        case LZMA_MEM_ERROR:
            return "out of memory while decoding xz";
        case LZMA_MEMLIMIT_ERROR:
            return "the xz file asks for more memory than such a file can need";
        // liblzma reports this when it can make no progress. pump() always offers room for output,
        // so what is lacking is input.
        case LZMA_BUF_ERROR:
            return "the xz file is truncated";
        case LZMA_OPTIONS_ERROR:
            return "the xz file uses options that are not supported";
        default:
            return "the xz data is damaged";
    }
}

// A dictionary larger than the block's whole output is never needed.
void fit_dictionaries(lzma_filter* filters, std::uint64_t unpacked) {
    for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
        if (filters[i].id != LZMA_FILTER_LZMA2 && filters[i].id != LZMA_FILTER_LZMA1) continue;
        auto* opts = static_cast<lzma_options_lzma*>(filters[i].options);
        // A header that asks for 64 MiB in front of an 8 MiB block is cut to 8 MiB; a block of 100
        // bytes still gets LZMA_DICT_SIZE_MIN. The cast loses nothing, since the new size is never
        // above the old 32-bit one.
        if (opts && opts->dict_size > unpacked)
            opts->dict_size = static_cast<std::uint32_t>(
                std::max<std::uint64_t>(unpacked, LZMA_DICT_SIZE_MIN));
    }
}

// Releases the options that lzma_block_header_decode() allocated. It was given no allocator of its
// own, so they come from malloc. Call this only after that decode succeeded.
void free_filters(lzma_filter* filters) {
    for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
        free(filters[i].options);
        filters[i].options = nullptr;
    }
}

}  // namespace

// The fields from `path` to `threads` are settled by plan() before a worker starts and are read
// without the lock after that. The slots, counters, `stop` and `pool` change under `m` once
// workers run.
struct Decoder::State {
    std::string path;
    Codec codec;
    std::uint64_t file_size = 0;
    std::vector<Job> jobs;
    bool blockwise = false;  // jobs are xz blocks; otherwise one job decodes the whole file
    lzma_check check = LZMA_CHECK_NONE;
    int threads = 1;

    std::mutex m;
    std::condition_variable cv;
    // One slot per decoding thread, reused by job number: only the jobs being decoded hold one.
    std::deque<Slot> slots;   // never relocated: a slot holds move-only chunks
    std::size_t current = 0;  // the job whose bytes are handed out now
    // The lowest job number that no worker has taken yet.
    std::size_t next_job = 0;
    std::size_t ahead_bytes = 0;  // queued for jobs after `current`
    bool stop = false;
    // The chunk the caller is reading; it is kept here so that no worker can refill its buffer
    // meanwhile.
    Chunk handed;
    // Atomic because consumed_share() reads it without the lock.
    std::atomic<std::uint64_t> handed_through{0};
    std::vector<Chunk> pool;
    std::vector<std::thread> workers;

    void plan(bool parallel);
    bool plan_blocks(Input& in);
    void work();
    void decode(std::size_t job);
    void decode_xz_block(std::size_t job, Input& in);
    void decode_xz_file(std::size_t job, Input& in);
    void decode_bzip2_file(std::size_t job, Input& in);
    // Two live jobs never meet in one slot, as work() starts a job only below `current` +
    // `threads`. With two threads, jobs 4 and 5 use slots 0 and 1, and job 6 has to wait until job
    // 4 is used up and its slot is reset.
    Slot& slot(std::size_t job) { return slots[job % slots.size()]; }
    Chunk fresh_chunk();
    bool publish(std::size_t job, Chunk& chunk);
    void finish(std::size_t job, std::string error);
};

// Several single-stream blocks of known place are decoded side by side; anything else (one
// block, several streams, padding) in one piece.
void Decoder::State::plan(bool parallel) {
    // Runs within the constructor, so a file that cannot be opened throws there, before any thread
    // exists.
    Input in(path);
    file_size = in.size();
    if (codec == Codec::xz && parallel && plan_blocks(in)) {
        blockwise = true;
        threads = 2;
    } else {
        jobs = {Job{0, in.size(), 0}};
    }
    slots.resize(static_cast<std::size_t>(threads));
}

bool Decoder::State::plan_blocks(Input& in) {
    auto size = in.size();
    std::uint8_t header[LZMA_STREAM_HEADER_SIZE], footer[LZMA_STREAM_HEADER_SIZE];
    lzma_stream_flags hflags, fflags;
    // Also keeps the unsigned subtractions below from wrapping.
    if (size < 2 * LZMA_STREAM_HEADER_SIZE) return false;
    in.seek(0);
    if (!in.read_exactly(header, sizeof header)) return false;
    in.seek(size - LZMA_STREAM_HEADER_SIZE);
    if (!in.read_exactly(footer, sizeof footer)) return false;
    if (lzma_stream_header_decode(&hflags, header) != LZMA_OK ||
        lzma_stream_footer_decode(&fflags, footer) != LZMA_OK ||
        lzma_stream_flags_compare(&hflags, &fflags) != LZMA_OK)
        return false;
    // The footer tells how long the index in front of it is, which gives the place to read it
    // from.
    auto index_size = fflags.backward_size;
    if (index_size > kMaxIndex || index_size > size - 2 * LZMA_STREAM_HEADER_SIZE) return false;
    std::vector<std::uint8_t> raw(index_size);
    in.seek(size - LZMA_STREAM_HEADER_SIZE - index_size);
    if (!in.read_exactly(raw.data(), raw.size())) return false;
    lzma_index* index = nullptr;
    // Each record takes two bytes of the index at least.
    std::uint64_t memlimit = lzma_index_memusage(1, index_size / 2 + 1);
    std::size_t pos = 0;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, raw.data(), &pos, raw.size()) !=
        LZMA_OK)
        return false;
    // The index describes its own stream only. If that does not account for the whole file, there
    // is another stream or padding, and the blocks listed are not all there is.
    bool single_stream = lzma_index_file_size(index) == size;
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index);
    // Blocks come in file order, so the job number is also the order of the output.
    while (single_stream && !lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK))
        jobs.push_back(Job{iter.block.compressed_file_offset, iter.block.total_size,
                           iter.block.uncompressed_size});
    lzma_index_end(index, nullptr);
    // Block headers do not name the integrity check; each block decoder must be told it from the
    // stream header.
    check = hflags.check;
    if (!single_stream || jobs.size() < 2) {
        jobs.clear();
        return false;
    }
    // Two decoders must fit: their dictionaries are told by the first block's header.
    std::uint8_t block_header[LZMA_BLOCK_HEADER_SIZE_MAX];
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = check;
    block.filters = filters;
    in.seek(jobs[0].offset);
    // A zero in this place marks the start of an index, not a block.
    bool fits = in.read_exactly(block_header, 1) && block_header[0] != 0;
    if (fits) {
        // The stored byte counts units of four, less one: 2 means a header of 12 bytes, of which
        // 11 are still to be read.
        block.header_size = lzma_block_header_size_decode(block_header[0]);
        fits = in.read_exactly(block_header + 1, block.header_size - 1) &&
               lzma_block_header_decode(&block, nullptr, block_header) == LZMA_OK;
        if (fits) {
            fit_dictionaries(filters, jobs[0].unpacked);
            // For filters it does not support, lzma_raw_decoder_memusage() returns UINT64_MAX.
            // Doubling wraps that to UINT64_MAX - 1, which is still over the budget, so such files
            // are decoded whole.
            fits = 2 * lzma_raw_decoder_memusage(filters) <= kDictionaryBudget;
            free_filters(filters);
        }
    }
    if (!fits) jobs.clear();
    return fits;
}

void Decoder::State::work() {
    for (;;) {
        std::size_t job;
        {
            std::unique_lock lock(m);
            // With two threads and `current` at 3, jobs 3 and 4 may start and job 5 waits. This
            // bounds the work done ahead and keeps the slots apart.
            cv.wait(lock, [&] {
                return stop || next_job >= jobs.size() ||
                       next_job < current + static_cast<std::size_t>(threads);
            });
            if (stop || next_job >= jobs.size()) return;
            job = next_job++;
        }
        std::string error;
        try {
            decode(job);
        } catch (const DecodeError& e) {
            error = e.what();
        } catch (const std::bad_alloc&) {
            error = "out of memory while decoding";
        }
        // Called after success and failure alike; without it next() would wait for this job
        // forever.
        finish(job, error);
        // The consumer cannot get past a failed job, so this worker takes no more.
        if (!error.empty()) return;
    }
}

void Decoder::State::decode(std::size_t job) {
    // Each job opens the file for itself, so the workers share no read position.
    Input in(path);
    if (codec == Codec::bzip2)
        decode_bzip2_file(job, in);
    else if (blockwise)
        decode_xz_block(job, in);
    else
        decode_xz_file(job, in);
}

Chunk Decoder::State::fresh_chunk() {
    std::lock_guard lock(m);
    // The bytes are left uninitialised; only the first `size` of them are ever handed out.
    if (pool.empty()) return Chunk{std::unique_ptr<char[]>(new char[kChunk]), 0};
    Chunk c = std::move(pool.back());
    pool.pop_back();
    c.size = 0;
    c.through = 0;
    return c;
}

// Hands a filled chunk over; false when the decoder is stopping.
bool Decoder::State::publish(std::size_t job, Chunk& chunk) {
    std::unique_lock lock(m);
    // The current job may queue four chunks (2 MiB); all later jobs share 12 MiB. The current
    // job's limit ignores the bytes held ahead, so a full budget cannot block the job the consumer
    // waits for. The test looks at `current` afresh on each wake-up, so a worker held up by the
    // budget goes on once its job becomes the current one.
    cv.wait(lock, [&] {
        return stop || (job == current ? slot(job).chunks.size() < kQueuedCurrent
                                       : ahead_bytes + chunk.size <= kAheadBudget);
    });
    if (stop) return false;
    if (job != current) ahead_bytes += chunk.size;
    slot(job).bytes += chunk.size;
    slot(job).chunks.push_back(std::move(chunk));
    cv.notify_all();
    // fresh_chunk() locks the same mutex, which is not recursive, so it must be released first.
    // The caller gets an empty buffer in place of the one it gave away.
    lock.unlock();
    chunk = fresh_chunk();
    return true;
}

void Decoder::State::finish(std::size_t job, std::string error) {
    std::lock_guard lock(m);
    // Comes after the job's last publish(), so once next() sees the flag and an empty queue,
    // nothing more will arrive.
    slot(job).finished = true;
    slot(job).error = std::move(error);
    cv.notify_all();
}

namespace {

// Runs `step` with fresh input and output until it reports the end; `step` answers true at the
// end of the data. Output chunks are published as they fill. The input starts at the file
// offset `at`.
template <typename Step>
void pump(Input& in, std::uint64_t at, std::uint64_t input_left, Chunk& out, std::uint8_t* buf,
          const std::function<bool(Chunk&)>& publish, Step step) {
    std::size_t avail = 0;
    const std::uint8_t* next = buf;
    bool input_end = false;
    for (;;) {
        if (avail == 0 && !input_end) {
            // Never reads past the job's share, so a block decoder does not get bytes of the
            // following block.
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kInput, input_left));
            avail = want ? in.read(buf, want) : 0;
            input_left -= avail;
            at += avail;
            next = buf;
            input_end = avail < want || input_left == 0;
        }
        // Called even when no input is left, because the decoder may still hold output or has yet
        // to report the end.
        bool end = step(next, avail, input_end, out);
        // `at` is the offset after all input read, `avail` the part not yet taken: with 65536
        // bytes read from offset 0 and 1536 left over, the chunk reaches through 64000.
        out.through = at - avail;
        // Tested before publishing: the last chunk, full or not, stays in `out` for the caller to
        // publish.
        if (end) return;
        // Publishing swaps in an empty chunk, so the next step always has room to write.
        if (out.size == kChunk && !publish(out)) throw DecodeError("stopped");
    }
}

// One step of an xz decoder for pump(): as much input as it takes, as much output as fits.
auto lzma_step(lzma_stream& strm) {
    return [&strm](const std::uint8_t*& next, std::size_t& avail, bool input_end, Chunk& o) {
        strm.next_in = next;
        strm.avail_in = avail;
        strm.next_out = reinterpret_cast<std::uint8_t*>(o.data.get()) + o.size;
        strm.avail_out = kChunk - o.size;
        // LZMA_FINISH says that no more input will come. The whole-file decoder, which accepts
        // several streams, reports the end only after that, and a truncated file then fails
        // instead of waiting for more.
        auto ret = lzma_code(&strm, input_end ? LZMA_FINISH : LZMA_RUN);
        next = strm.next_in;
        avail = strm.avail_in;
        o.size = kChunk - strm.avail_out;
        if (ret == LZMA_STREAM_END) return true;
        if (ret != LZMA_OK) throw DecodeError(lzma_failure(ret));
        return false;
    };
}

}  // namespace

void Decoder::State::decode_xz_block(std::size_t job, Input& in) {
    const auto& j = jobs[job];
    std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = check;
    block.filters = filters;
    in.seek(j.offset);
    if (!in.read_exactly(header, 1) || header[0] == 0) throw DecodeError("the xz data is damaged");
    block.header_size = lzma_block_header_size_decode(header[0]);
    if (!in.read_exactly(header + 1, block.header_size - 1) ||
        lzma_block_header_decode(&block, nullptr, header) != LZMA_OK)
        throw DecodeError("the xz data is damaged");
    // Every block of a file is written with the same options: the plan's budget holds for all.
    fit_dictionaries(filters, j.unpacked);
    // Checked again here because plan_blocks() looked at the first block's header only.
    if (2 * lzma_raw_decoder_memusage(filters) > kDictionaryBudget) {
        free_filters(filters);
        throw DecodeError(lzma_failure(LZMA_MEMLIMIT_ERROR));
    }
    lzma_stream strm = LZMA_STREAM_INIT;
    auto r = lzma_block_decoder(&strm, &block);
    // The options serve only to set up the decoder, so they can go whether or not that succeeded.
    free_filters(filters);
    if (r != LZMA_OK) throw DecodeError(lzma_failure(r));
    // Ends the decoder on every way out, including the exceptions that pump() throws.
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&strm, lzma_end);

    std::vector<std::uint8_t> buf(kInput);
    Chunk out = fresh_chunk();
    std::uint64_t produced = 0;
    auto publish_chunk = [&](Chunk& c) {
        produced += c.size;
        return publish(job, c);
    };
    // The file already stands just behind the header, so no seek is needed. The job's size
    // includes the header, which is therefore taken off.
    pump(in, j.offset + block.header_size, j.size - block.header_size, out, buf.data(),
         publish_chunk, lzma_step(strm));
    if (out.size > 0 && !publish_chunk(out)) throw DecodeError("stopped");
    // The decoded length must agree with what the index promised for this block.
    if (produced != j.unpacked) throw DecodeError("the xz data is damaged");
}

void Decoder::State::decode_xz_file(std::size_t job, Input& in) {
    lzma_stream strm = LZMA_STREAM_INIT;
    // LZMA_CONCATENATED makes streams written one after the other, and padding between them,
    // decode as one file.
    auto r = lzma_stream_decoder(&strm, kStreamMemLimit, LZMA_CONCATENATED);
    if (r != LZMA_OK) throw DecodeError(lzma_failure(r));
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&strm, lzma_end);
    std::vector<std::uint8_t> buf(kInput);
    Chunk out = fresh_chunk();
    auto publish_chunk = [&](Chunk& c) { return publish(job, c); };
    in.seek(0);
    pump(in, 0, jobs[job].size, out, buf.data(), publish_chunk, lzma_step(strm));
    if (out.size > 0 && !publish_chunk(out)) throw DecodeError("stopped");
}

void Decoder::State::decode_bzip2_file(std::size_t job, Input& in) {
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw DecodeError("out of memory");
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&strm, BZ2_bzDecompressEnd);
    std::vector<std::uint8_t> buf(kInput);
    Chunk out = fresh_chunk();
    auto publish_chunk = [&](Chunk& c) { return publish(job, c); };
    // `ended` means that the last stream is complete and the next step must look for another;
    // `any_stream_ended` only selects the message for a bad signature.
    bool any_stream_ended = false, ended = false;
    in.seek(0);
    pump(in, 0, jobs[job].size, out, buf.data(), publish_chunk,
         [&](const std::uint8_t*& next, std::size_t& avail, bool input_end, Chunk& o) {
             if (ended) {
                 // Streams written one after the other (by parallel compressors) continue;
                 // anything else after a stream is not ours to read.
                 if (avail == 0) return input_end;
                 // The buffer may end inside the signature. Then only the bytes at hand are
                 // compared, and the new decoder checks the rest.
                 auto n = std::min<std::size_t>(avail, 3);
                 if (std::memcmp(next, "BZh", n) != 0) return true;
                 // The old state must be released before the structure is cleared. `guard` points
                 // at the structure itself and so covers the new stream as well.
                 BZ2_bzDecompressEnd(&strm);
                 strm = bz_stream{};
                 if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw DecodeError("out of memory");
                 ended = false;
             }
             strm.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(next));
             strm.avail_in = static_cast<unsigned>(avail);
             strm.next_out = o.data.get() + o.size;
             strm.avail_out = static_cast<unsigned>(kChunk - o.size);
             auto ret = BZ2_bzDecompress(&strm);
             next = reinterpret_cast<const std::uint8_t*>(strm.next_in);
             avail = strm.avail_in;
             o.size = kChunk - strm.avail_out;
             if (ret == BZ_STREAM_END) {
                 any_stream_ended = ended = true;
                 return false;
             }
             if (ret == BZ_DATA_ERROR_MAGIC)
                 throw DecodeError(any_stream_ended ? "the bzip2 data is damaged"
                                                    : "not a bzip2-compressed file");
             if (ret != BZ_OK) throw DecodeError("the bzip2 data is damaged");
             // Out of input with output room to spare, the decoder had nothing left to write and
             // still saw no end. With the chunk full, it may hold more output, so the loop goes
             // on.
             if (input_end && avail == 0 && strm.avail_out > 0)
                 throw DecodeError("the bzip2 file is truncated");
             return false;
         });
    if (out.size > 0 && !publish_chunk(out)) throw DecodeError("stopped");
}

Decoder::Decoder(const std::string& utf8_path, Codec codec, bool parallel)
    : state_(std::make_unique<State>()) {
    state_->path = utf8_path;
    state_->codec = codec;
    state_->plan(parallel);
    // The threads use a bare pointer to the state, which stays valid because the destructor joins
    // them before the state is freed.
    for (int i = 0; i < state_->threads; ++i)
        state_->workers.emplace_back([s = state_.get()] { s->work(); });
}

Decoder::~Decoder() {
    {
        // Set under the lock so that a worker about to sleep cannot miss it. Workers waiting in
        // work() or publish() wake and leave; one that is decoding notices at its next publish().
        std::lock_guard lock(state_->m);
        state_->stop = true;
    }
    state_->cv.notify_all();
    for (auto& t : state_->workers) t.join();
}

std::string_view Decoder::next() {
    auto& s = *state_;
    std::unique_lock lock(s.m);
    // This ends the life of the view returned by the previous call: a worker may now refill that
    // buffer.
    if (s.handed.data) s.pool.push_back(std::move(s.handed));
    for (;;) {
        // An empty view means the end of the data; it is unambiguous because empty chunks are
        // never published.
        if (s.current >= s.jobs.size()) return {};
        auto& slot = s.slot(s.current);
        if (!slot.chunks.empty()) {
            s.handed = std::move(slot.chunks.front());
            s.handed_through = s.handed.through;
            slot.chunks.pop_front();
            slot.bytes -= s.handed.size;
            s.cv.notify_all();
            return {s.handed.data.get(), s.handed.size};
        }
        // Looked at only when the queue is empty, so the data decoded before an error is delivered
        // first. The job then stays current, and a further call throws the same error again.
        if (slot.finished) {
            if (!slot.error.empty()) throw DecodeError(slot.error);
            slot = Slot{};  // for the job `threads` places on
            // The new current job no longer counts as ahead, so its queued bytes leave the shared
            // budget. The wake-up that follows lets a worker start the job that has just come
            // within reach.
            if (++s.current < s.jobs.size()) s.ahead_bytes -= s.slot(s.current).bytes;
            s.cv.notify_all();
            continue;
        }
        s.cv.wait(lock);
    }
}

double Decoder::consumed_share() const {
    // Measured in bytes of the compressed file, not of the output. An empty file counts as fully
    // consumed, which also avoids a division by zero.
    if (state_->file_size == 0) return 1.0;
    return std::min(1.0, static_cast<double>(state_->handed_through.load()) /
                             static_cast<double>(state_->file_size));
}

int Decoder::decoding_threads() const {
    return state_->threads;
}

}  // namespace platform
