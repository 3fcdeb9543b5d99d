// The capture's PNG encoding, by each deflate at hand, on the frames of one
// capture: our own encoder (Png_Encoder), zlib and libdeflate at their fast
// levels. Every encoder does what the capture does for each frame: the
// rows behind their filter byte (None) compressed once for a run of frames
// with the same pixels, the file assembled around the stream for each
// frame (Png_Encoder::Assemble, the same for all). Each one's streams are
// inflated back and compared with the frames before anything is timed.
//
//   zdemo_bench_png CAPTURE_DIR [ROUNDS [ENCODER...]]
//
// With names after ROUNDS, only those encoders run.
// The rounds run the encoders one after another, interleaved, each timed
// in the CPU time of this thread. One line per encoder:
//
//   encoder NAME bytes_per_frame B ms_min T ms_median T frames N pictures P
//
// B is the mean size of a frame's file, T the CPU time per frame of the
// round (min and median over the rounds), N the frames, P the pictures
// compressed (runs of the same pixels). A line "error ..." and exit code 1
// when the frames cannot be read or an encoder's output is not the frame.
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(ZDEMO_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "host/virtual/capture.h"
#include "host/virtual/png_encoder.h"

namespace {

using namespace zdemo;

struct Frame {
    std::vector<std::uint8_t> pixels;   // width x height indices
    std::vector<std::uint8_t> palette;  // 768 bytes
    bool same_pixels = false;           // as the frame before: not compressed again
    int width = 0;
    int height = 0;
};

std::uint32_t Big_Endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The rows of a zlib stream of `height` rows of `width` indices, each
// behind a None filter byte; false when it is not that.
bool Inflate_Rows(const std::uint8_t* stream, std::size_t n, int width, int height, std::vector<std::uint8_t>* pixels) {
    const std::size_t row = static_cast<std::size_t>(width) + 1;
    std::vector<std::uint8_t> rows(row * static_cast<std::size_t>(height) + 1);
    uLongf got = static_cast<uLongf>(rows.size());
    if (uncompress(rows.data(), &got, stream, static_cast<uLong>(n)) != Z_OK || got != rows.size() - 1) return false;
    pixels->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        if (rows[static_cast<std::size_t>(y) * row] != 0) return false;
        std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    rows.data() + static_cast<std::size_t>(y) * row + 1, static_cast<std::size_t>(width));
    }
    return true;
}

bool Read_Frame(const std::filesystem::path& path, Frame* frame) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) return false;
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = Big_Endian(bytes.data() + at);
        if (length > bytes.size() - at - 12) return false;
        const std::uint8_t* data = bytes.data() + at + 8;
        const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (type == "IHDR" && length == 13) {
            frame->width = static_cast<int>(Big_Endian(data));
            frame->height = static_cast<int>(Big_Endian(data + 4));
        } else if (type == "PLTE") {
            frame->palette.assign(data, data + length);
        } else if (type == "IDAT") {
            stream.insert(stream.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 4096 || frame->height > 4096) return false;
    frame->palette.resize(3 * Png_Palette_Entries);
    return Inflate_Rows(stream.data(), stream.size(), frame->width, frame->height, &frame->pixels);
}

Indexed_Picture View(const Frame& frame) {
    Indexed_Picture picture;
    picture.pixels = frame.pixels.data();
    picture.width = frame.width;
    picture.height = frame.height;
    picture.pitch = static_cast<std::size_t>(frame.width);
    picture.palette = frame.palette.data();
    return picture;
}

// A compressor of the rows of a picture into a zlib stream.
class Compressor {
public:
    virtual ~Compressor() = default;
    virtual const std::vector<std::uint8_t>& Compress(const Indexed_Picture& picture) = 0;
};

class Our_Encoder final : public Compressor {
public:
    const std::vector<std::uint8_t>& Compress(const Indexed_Picture& picture) override {
        return encoder_.Compress(picture);
    }

private:
    Png_Encoder encoder_{Capture_Png_Settings()};
};

// The rows behind their filter bytes, as the libraries take them.
void Filter_Rows(const Indexed_Picture& picture, std::vector<std::uint8_t>* rows) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    rows->resize((width + 1) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = rows->data() + static_cast<std::size_t>(y) * (width + 1);
        row[0] = 0;
        std::memcpy(row + 1, picture.pixels + static_cast<std::size_t>(y) * picture.pitch, width);
    }
}

class Zlib_Encoder final : public Compressor {
public:
    Zlib_Encoder(int level, int strategy) {
        if (deflateInit2(&z_, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) std::abort();
    }
    ~Zlib_Encoder() override { deflateEnd(&z_); }
    const std::vector<std::uint8_t>& Compress(const Indexed_Picture& picture) override {
        Filter_Rows(picture, &rows_);
        deflateReset(&z_);
        stream_.resize(deflateBound(&z_, static_cast<uLong>(rows_.size())));
        z_.next_in = rows_.data();
        z_.avail_in = static_cast<uInt>(rows_.size());
        z_.next_out = stream_.data();
        z_.avail_out = static_cast<uInt>(stream_.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) std::abort();
        stream_.resize(z_.total_out);
        return stream_;
    }

private:
    z_stream z_{};
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> stream_;
};

#if defined(ZDEMO_HAVE_LIBDEFLATE)
class Libdeflate_Encoder final : public Compressor {
public:
    explicit Libdeflate_Encoder(int level) : c_(libdeflate_alloc_compressor(level)) {
        if (!c_) std::abort();
    }
    ~Libdeflate_Encoder() override { libdeflate_free_compressor(c_); }
    const std::vector<std::uint8_t>& Compress(const Indexed_Picture& picture) override {
        Filter_Rows(picture, &rows_);
        stream_.resize(libdeflate_zlib_compress_bound(c_, rows_.size()));
        const std::size_t n = libdeflate_zlib_compress(c_, rows_.data(), rows_.size(), stream_.data(), stream_.size());
        if (n == 0) std::abort();
        stream_.resize(n);
        return stream_;
    }

private:
    libdeflate_compressor* c_;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> stream_;
};
#endif

struct Entry {
    std::string name;
    std::unique_ptr<Compressor> compressor;
    double bytes_per_frame = 0;
    std::vector<double> ms_per_frame;
};

double Thread_Seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every frame's file as the capture makes it; the total of their sizes.
std::size_t Encode_All(const std::vector<Frame>& frames, Compressor& compressor, Png_Encoder& assembler,
                       std::vector<std::uint8_t>* stream, const std::function<bool(const Frame&)>& check) {
    std::size_t total = 0;
    for (const Frame& frame : frames) {
        const Indexed_Picture view = View(frame);
        if (!frame.same_pixels) {
            *stream = compressor.Compress(view);
            if (check && !check(frame)) return 0;
        }
        total += assembler.Assemble(view, *stream).size();
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zdemo_bench_png CAPTURE_DIR [ROUNDS [ENCODER...]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "frames";
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".png") paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    if (ec || paths.empty()) {
        std::printf("error no frames in %s\n", dir.string().c_str());
        return 1;
    }
    std::vector<Frame> frames(paths.size());
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!Read_Frame(paths[i], &frames[i])) {
            std::printf("error cannot read %s\n", paths[i].string().c_str());
            return 1;
        }
        frames[i].same_pixels = i > 0 && frames[i].pixels == frames[i - 1].pixels;
        pictures += frames[i].same_pixels ? 0 : 1;
    }

    std::vector<Entry> entries;
    entries.push_back({"ours", std::make_unique<Our_Encoder>(), 0, {}});
    entries.push_back({"zlib-1", std::make_unique<Zlib_Encoder>(1, Z_DEFAULT_STRATEGY), 0, {}});
    entries.push_back({"zlib-1-rle", std::make_unique<Zlib_Encoder>(1, Z_RLE), 0, {}});
    entries.push_back({"zlib-6", std::make_unique<Zlib_Encoder>(6, Z_DEFAULT_STRATEGY), 0, {}});
#if defined(ZDEMO_HAVE_LIBDEFLATE)
    for (int level : {1, 2, 3, 6})
        entries.push_back({"libdeflate-" + std::to_string(level), std::make_unique<Libdeflate_Encoder>(level), 0, {}});
#else
    std::printf("missing libdeflate: not built with libdeflate-dev\n");
#endif

    if (argc > 3) {
        const std::vector<std::string> wanted(argv + 3, argv + argc);
        std::erase_if(entries, [&](const Entry& e) { return std::find(wanted.begin(), wanted.end(), e.name) == wanted.end(); });
    }

    Png_Encoder assembler{Capture_Png_Settings()};
    std::vector<std::uint8_t> stream;
    for (Entry& e : entries) {
        std::vector<std::uint8_t> back;
        const std::size_t total = Encode_All(frames, *e.compressor, assembler, &stream, [&](const Frame& frame) {
            return Inflate_Rows(stream.data(), stream.size(), frame.width, frame.height, &back) && back == frame.pixels;
        });
        if (total == 0) {
            std::printf("error %s: a stream does not inflate to its frame\n", e.name.c_str());
            return 1;
        }
        e.bytes_per_frame = static_cast<double>(total) / static_cast<double>(frames.size());
    }
    for (int r = 0; r < rounds; ++r) {
        for (Entry& e : entries) {
            const double start = Thread_Seconds();
            Encode_All(frames, *e.compressor, assembler, &stream, nullptr);
            e.ms_per_frame.push_back((Thread_Seconds() - start) * 1e3 / static_cast<double>(frames.size()));
        }
    }
    for (Entry& e : entries) {
        std::vector<double> t = e.ms_per_frame;
        std::sort(t.begin(), t.end());
        const double median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
        std::printf("encoder %s bytes_per_frame %.0f ms_min %.4f ms_median %.4f frames %zu pictures %zu\n",
                    e.name.c_str(), e.bytes_per_frame, t.front(), median, frames.size(), pictures);
    }
    return 0;
}
