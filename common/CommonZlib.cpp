#include "CommonZlib.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "CommonException.h"

namespace {

std::string ZlibText(int ret, const z_stream& zs) {
    if (zs.msg) return zs.msg;
    return zError(ret);
}

struct DeflateStream {
    z_stream zs{};
    bool open = false;
    ~DeflateStream() {
        if (open) deflateEnd(&zs);
    }
};

struct InflateStream {
    z_stream zs{};
    bool open = false;
    ~InflateStream() {
        if (open) inflateEnd(&zs);
    }
};

struct TCompressorFree {
    void operator()(libdeflate_compressor* Compressor) const { libdeflate_free_compressor(Compressor); }
};

// The fastest level goes through libdeflate, several times as fast as
// zlib's fastest level; the result is the same zlib format.
std::string FastCompress(const std::string& Data) {
    const std::unique_ptr<libdeflate_compressor, TCompressorFree> Compressor(libdeflate_alloc_compressor(1));
    if (!Compressor) throw Exception("out of memory");
    const size_t Bound = libdeflate_zlib_compress_bound(Compressor.get(), Data.size());
    // Not zeroed: of a bound as large as the input only the pages written are touched.
    const auto Buffer = std::make_unique_for_overwrite<char[]>(Bound);
    const size_t Size =
        libdeflate_zlib_compress(Compressor.get(), Data.data(), Data.size(), Buffer.get(), Bound);
    if (Size == 0) throw Exception("buffer error");
    return std::string(Buffer.get(), Size);
}

}  // namespace

// The output grows by chunks to the compressed size: a buffer of
// deflateBound's size would be as large as the input (a 33 MB reply) and be
// written through once just to be zeroed. The bytes are the same as those of
// one call with room for all of it.
std::string ZCompress(const std::string& data, int level) {
    if (data.size() > UINT_MAX) throw Exception("buffer too large");
    if (level == 1) return FastCompress(data);
    DeflateStream s;
    int ret = deflateInit2(&s.zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) throw Exception(ZlibText(ret, s.zs));
    s.open = true;
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[65536];
    do {
        s.zs.next_out = reinterpret_cast<Bytef*>(chunk);
        s.zs.avail_out = sizeof chunk;
        ret = deflate(&s.zs, Z_FINISH);
        if (ret != Z_OK && ret != Z_STREAM_END) throw Exception(ZlibText(ret, s.zs));
        out.append(chunk, sizeof chunk - s.zs.avail_out);
    } while (ret != Z_STREAM_END);
    return out;
}

// Room for a typical reply is taken at once (address space until written):
// growing by doubling would copy a large reply several times.
constexpr size_t InflateRoomFactor = 12;

std::string ZDecompress(std::string_view data, size_t maxSize) {
    if (data.size() > UINT_MAX) throw Exception("buffer too large");
    InflateStream s;
    int ret = inflateInit2(&s.zs, 15);
    if (ret != Z_OK) throw Exception(ZlibText(ret, s.zs));
    s.open = true;
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    out.reserve(std::min(maxSize, data.size() * InflateRoomFactor));
    char chunk[65536];
    do {
        s.zs.next_out = reinterpret_cast<Bytef*>(chunk);
        s.zs.avail_out = sizeof chunk;
        ret = inflate(&s.zs, Z_NO_FLUSH);
        if (ret == Z_NEED_DICT) throw Exception("need dictionary");
        if (ret != Z_OK && ret != Z_STREAM_END) {
            // Z_BUF_ERROR with no input left: the data ended early.
            if (ret == Z_BUF_ERROR && s.zs.avail_in == 0) throw Exception("unexpected end of data");
            throw Exception(ZlibText(ret, s.zs));
        }
        size_t produced = sizeof chunk - s.zs.avail_out;
        if (out.size() + produced > maxSize)
            throw Exception(fmt::format("inflated data exceeds the limit of {} bytes", maxSize));
        out.append(chunk, produced);
        if (ret == Z_OK && produced == 0 && s.zs.avail_in == 0) throw Exception("unexpected end of data");
    } while (ret != Z_STREAM_END);
    return out;
}
