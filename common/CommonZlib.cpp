#include "CommonZlib.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "CommonException.h"

namespace {

std::string ZlibText(int Ret, const z_stream& Zs) {
    if (Zs.msg) return Zs.msg;
    return zError(Ret);
}

struct DeflateStream {
    z_stream Zs{};
    bool Open = false;
    ~DeflateStream() {
        if (Open) deflateEnd(&Zs);
    }
};

struct InflateStream {
    z_stream Zs{};
    bool Open = false;
    ~InflateStream() {
        if (Open) inflateEnd(&Zs);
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
std::string ZCompress(const std::string& Data, int Level) {
    if (Data.size() > UINT_MAX) throw Exception("buffer too large");
    if (Level == 1) return FastCompress(Data);
    DeflateStream S;
    int Ret = deflateInit2(&S.Zs, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (Ret != Z_OK) throw Exception(ZlibText(Ret, S.Zs));
    S.Open = true;
    S.Zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    S.Zs.avail_in = static_cast<uInt>(Data.size());
    std::string Out;
    char Chunk[65536];
    do {
        S.Zs.next_out = reinterpret_cast<Bytef*>(Chunk);
        S.Zs.avail_out = sizeof Chunk;
        Ret = deflate(&S.Zs, Z_FINISH);
        if (Ret != Z_OK && Ret != Z_STREAM_END) throw Exception(ZlibText(Ret, S.Zs));
        Out.append(Chunk, sizeof Chunk - S.Zs.avail_out);
    } while (Ret != Z_STREAM_END);
    return Out;
}

// Room for a typical reply is taken at once (address space until written):
// growing by doubling would copy a large reply several times.
constexpr size_t InflateRoomFactor = 12;

std::string ZDecompress(std::string_view Data, size_t MaxSize) {
    if (Data.size() > UINT_MAX) throw Exception("buffer too large");
    InflateStream S;
    int Ret = inflateInit2(&S.Zs, 15);
    if (Ret != Z_OK) throw Exception(ZlibText(Ret, S.Zs));
    S.Open = true;
    S.Zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    S.Zs.avail_in = static_cast<uInt>(Data.size());
    std::string Out;
    Out.reserve(std::min(MaxSize, Data.size() * InflateRoomFactor));
    char Chunk[65536];
    do {
        S.Zs.next_out = reinterpret_cast<Bytef*>(Chunk);
        S.Zs.avail_out = sizeof Chunk;
        Ret = inflate(&S.Zs, Z_NO_FLUSH);
        if (Ret == Z_NEED_DICT) throw Exception("need dictionary");
        if (Ret != Z_OK && Ret != Z_STREAM_END) {
            // Z_BUF_ERROR with no input left: the data ended early.
            if (Ret == Z_BUF_ERROR && S.Zs.avail_in == 0) throw Exception("unexpected end of data");
            throw Exception(ZlibText(Ret, S.Zs));
        }
        size_t Produced = sizeof Chunk - S.Zs.avail_out;
        if (Out.size() + Produced > MaxSize)
            throw Exception(fmt::format("inflated data exceeds the limit of {} bytes", MaxSize));
        Out.append(Chunk, Produced);
        if (Ret == Z_OK && Produced == 0 && S.Zs.avail_in == 0) throw Exception("unexpected end of data");
    } while (Ret != Z_STREAM_END);
    return Out;
}
