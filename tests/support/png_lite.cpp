/*
 * Decodes and encodes 8-bit greyscale and palette PNG files without an outside library. decode()
 * checks and walks the chunks, joins the image data, unpacks it through inflateZlib() and the
 * Inflater, then undoes the row filters. encode() goes the other way but does not compress: it
 * writes unfiltered rows in stored blocks. Reading failures travel up as false with a message set
 * by refuse(), and output vectors may then hold partial data.
 */
#include "support/png_lite.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pnglite {

namespace {

// --- inflate (RFC 1951) ------------------------------------------------------

bool refuse(std::string& error, std::string why) {
    // Returning false here lets a caller set the message and fail in a single return statement.
    error = std::move(why);
    return false;
}

// The longest code deflate allows; it also sizes the count and offset tables, so a length handed
// to build() must not exceed it.
constexpr int maxBits = 15;

// A canonical code needs no stored bit patterns: the number of codes of each length and the
// symbols sorted by length, then by value, are enough for decode() to work them out.
struct Huffman {
    std::array<uint16_t, maxBits + 1> count{};  // codes of each length
    std::array<uint16_t, 288> symbol{};         // symbols in canonical order
};

// Builds the canonical code for the lengths; false when they over-subscribe
// it. An incomplete code is allowed (a lone distance code is legal).
bool build(Huffman& h, const uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
    // Length 0 marks a symbol that has no code, so those are not counted.
    h.count[0] = 0;
    // left is the number of codes still free at the current length; it doubles with each extra
    // bit. Lengths 2, 1, 3, 3 give 1, 1, 0, a complete code. A negative value means more codes
    // than the bits can tell apart.
    int left = 1;
    for (int len = 1; len <= maxBits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0) return false;
    }
    // offset[len] is where the symbols of that length begin. For lengths 2, 1, 3, 3 the starts are
    // 0, 1, 2 and the sorted symbols 1, 0, 2, 3. The extra element takes the write to len + 1 when
    // len is 15.
    std::array<uint16_t, maxBits + 2> offset{};
    for (int len = 1; len <= maxBits; ++len) offset[len + 1] = uint16_t(offset[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) h.symbol[offset[lengths[s]]++] = uint16_t(s);
    return true;
}

// Unpacks one raw deflate stream, appending to the caller's vector. Bits are taken through bits(),
// while stored blocks copy whole bytes; both advance pos_. The data and the output vector are
// borrowed and must outlive the object.
class Inflater {
public:
    Inflater(const uint8_t* data, size_t size, std::vector<uint8_t>& out) : data_(data), size_(size), out_(out) {}

    bool run(std::string& error) {
        for (bool last = false; !last;) {
            // Fields come lowest bit first: a first byte of 0x05 gives final 1, then type 2, so a
            // single dynamic block.
            uint32_t type = 0, final = 0;
            if (!bits(1, final) || !bits(2, type)) return refuse(error, "the stream ends inside a block header");
            last = final != 0;
            bool ok = type == 0   ? stored(error)
                      : type == 1 ? fixed(error)
                      : type == 2 ? dynamic(error)
                                  : refuse(error, "a block of the reserved type 3");
            if (!ok) return false;
        }
        return true;
    }
    // Exact once run() succeeds: bits() never fetches a whole byte too many, so any bits left over
    // belong to the last byte of the stream.
    size_t bytesUsed() const { return pos_; }

private:
    // Takes n bits, the earliest as the lowest. Bytes are fetched only when needed, so fewer than
    // 8 bits remain after a success and the buffer cannot overflow for the at most 13 bits asked
    // for here. With n of 0 it yields 0 and reads nothing, which codes without extra bits rely on.
    bool bits(int n, uint32_t& value) {
        while (count_ < n) {
            if (pos_ >= size_) return false;
            buffer_ |= uint32_t(data_[pos_++]) << count_;
            count_ += 8;
        }
        value = buffer_ & ((1u << n) - 1);
        buffer_ >>= n;
        count_ -= n;
        return true;
    }

    // The next symbol, or -1 past the data or on a code the table lacks.
    int decode(const Huffman& h) {
        // Huffman codes arrive highest bit first, hence one bit at a time. first is the lowest
        // code of the current length and index the place of its symbol. With lengths 2, 1, 3, 3
        // the bits 110 pass lengths 1 and 2, reach first 6 and index 2, and give symbol 2.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= maxBits; ++len) {
            uint32_t bit = 0;
            if (!bits(1, bit)) return -1;
            code |= int(bit);
            const int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    bool stored(std::string& error) {
        // A stored block starts on a byte boundary. The buffer holds only the rest of the current
        // byte, so emptying it aligns the reader.
        buffer_ = 0;
        count_ = 0;
        if (size_ - pos_ < 4) return refuse(error, "the stream ends inside a stored block's length");
        const unsigned len = data_[pos_] | unsigned(data_[pos_ + 1]) << 8;
        const unsigned check = data_[pos_ + 2] | unsigned(data_[pos_ + 3]) << 8;
        pos_ += 4;
        // The length is followed by its complement, both low byte first: a block of 5 bytes begins
        // 05 00 FA FF.
        if ((len ^ 0xFFFFu) != check) return refuse(error, "a stored block's length does not match its complement");
        if (size_ - pos_ < len) return refuse(error, "the stream ends inside a stored block");
        out_.insert(out_.end(), data_ + pos_, data_ + pos_ + len);
        pos_ += len;
        return true;
    }

    // Decodes literals and back-references until the end code, symbol 256. Each length or distance
    // symbol picks a base, to which its extra bits are added: symbol 266 has base 13 and one extra
    // bit, so it means 13 or 14.
    bool codes(const Huffman& lengths, const Huffman& distances, std::string& error) {
        static constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                      33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int symbol = decode(lengths);
            if (symbol < 0) return refuse(error, "a damaged or truncated literal/length code");
            if (symbol < 256) {
                out_.push_back(uint8_t(symbol));
                continue;
            }
            if (symbol == 256) return true;
            const int l = symbol - 257;
            // The fixed code has symbols 286 and 287, which have no length; the check keeps them
            // from indexing past the tables.
            if (l >= 29) return refuse(error, "a length code past the table");
            uint32_t extra = 0;
            if (!bits(lengthExtra[l], extra)) return refuse(error, "the stream ends inside a length");
            const size_t length = lengthBase[l] + extra;
            const int d = decode(distances);
            if (d < 0 || d >= 30) return refuse(error, "a damaged or truncated distance code");
            if (!bits(distanceExtra[d], extra)) return refuse(error, "the stream ends inside a distance");
            const size_t distance = distanceBase[d] + extra;
            // The whole output serves as history, so a distance may reach back into earlier blocks
            // but not before the first byte.
            if (distance > out_.size()) return refuse(error, "a distance back past the start of the data");
            // Copying byte by byte is required, since the source may overlap what is being
            // written. The size grows with each push, so the source moves along: distance 1 and
            // length 5 repeat the last byte five times.
            for (size_t i = 0; i < length; ++i) out_.push_back(out_[out_.size() - distance]);
        }
    }

    bool fixed(std::string& error) {
        // The fixed tables are the same for all streams, so they are built once, on first use. The
        // 30 distance codes of 5 bits leave two patterns unused; build() accepts that and decode()
        // returns -1 for them.
        static const auto tables = [] {
            std::array<uint8_t, 288> lengths{};
            for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            std::array<uint8_t, 30> distances{};
            distances.fill(5);
            std::pair<Huffman, Huffman> t;
            build(t.first, lengths.data(), 288);
            build(t.second, distances.data(), 30);
            return t;
        }();
        return codes(tables.first, tables.second, error);
    }

    // Reads a block that carries its own codes, in two stages: a small code for the code lengths,
    // then the lengths themselves, from which the literal/length and distance codes are built.
    bool dynamic(std::string& error) {
        static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint32_t nlen = 0, ndist = 0, ncode = 0;
        if (!bits(5, nlen) || !bits(5, ndist) || !bits(4, ncode)) return refuse(error, "the stream ends inside a block header");
        // The stored counts are offsets from their minimum. With at least 257 literal/length
        // entries the end code at 256 is always inside the table.
        nlen += 257;
        ndist += 1;
        ncode += 4;
        // After this check at most 316 lengths can follow, which fits the array of 320.
        if (nlen > 286 || ndist > 30) return refuse(error, "a block with more codes than deflate has");
        std::array<uint8_t, 320> lengths{};
        for (uint32_t i = 0; i < ncode; ++i) {
            uint32_t len = 0;
            if (!bits(3, len)) return refuse(error, "the stream ends inside the code lengths");
            // The lengths come in this fixed order rather than by symbol; those not sent stay 0,
            // meaning unused.
            lengths[order[i]] = uint8_t(len);
        }
        Huffman lencode, distcode;
        if (!build(lencode, lengths.data(), 19)) return refuse(error, "an over-subscribed code-length code");
        // The array is used again for the second stage; lencode already holds what it needs from
        // the first.
        lengths.fill(0);
        // Both tables are read as one run, so a repeat may begin among the literal/length entries
        // and end among the distance entries.
        for (uint32_t index = 0; index < nlen + ndist;) {
            const int symbol = decode(lencode);
            if (symbol < 0) return refuse(error, "a damaged or truncated code length");
            if (symbol < 16) {
                lengths[index++] = uint8_t(symbol);
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat = 0;
            // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18
            // gives 11 to 138 zeros.
            if (symbol == 16) {
                if (index == 0) return refuse(error, "a repeat with no length before it");
                value = lengths[index - 1];
                if (!bits(2, repeat)) return refuse(error, "the stream ends inside a repeat");
                repeat += 3;
            } else if (symbol == 17) {
                if (!bits(3, repeat)) return refuse(error, "the stream ends inside a repeat");
                repeat += 3;
            } else {
                if (!bits(7, repeat)) return refuse(error, "the stream ends inside a repeat");
                repeat += 11;
            }
            // Must come before the fill. With 258 entries in all, a repeat of 11 at index 250
            // would reach 261 and is refused.
            if (index + repeat > nlen + ndist) return refuse(error, "code lengths past the end of their table");
            while (repeat--) lengths[index++] = value;
        }
        // Without a code for symbol 256 the block could never end properly.
        if (lengths[256] == 0) return refuse(error, "a block without an end code");
        // lencode is rebuilt here for literals and lengths, which is possible only because the
        // code lengths have all been read. The distance entries start right after the nlen
        // literal/length ones.
        if (!build(lencode, lengths.data(), int(nlen)) || !build(distcode, lengths.data() + nlen, int(ndist)))
            return refuse(error, "an over-subscribed literal/length or distance code");
        return codes(lencode, distcode, error);
    }

    const uint8_t* data_;
    size_t size_;
    // Next byte to fetch. It never passes size_, so size_ - pos_ cannot wrap.
    size_t pos_ = 0;
    // Bits fetched but not yet used, the next one lowest; count_ says how many are valid.
    uint32_t buffer_ = 0;
    int count_ = 0;
    std::vector<uint8_t>& out_;
};

uint32_t adler32(const uint8_t* data, size_t size) {
    // a is a running sum of the bytes starting at 1, b the sum of the successive values of a.
    // Reducing at each step keeps both below 65521, so they fit the two halves of the result. The
    // single byte 97 gives 0x00620062, and no data gives 1.
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// The inversion at both ends lets a previous result be passed as crc to continue over further
// data. The table, built on first use, holds the effect of eight single-bit steps for each byte
// value.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG and zlib checksums store numbers highest byte first. Widening before the shift keeps a top
// byte of 0x80 or more out of the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data. type must point to
// at least four characters.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    // Kept as an index, not a pointer, because the inserts may move the vector's storage.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger than any screen; keeps width * height far from overflow.
constexpr uint32_t largestSide = 16384;

uint8_t paeth(int a, int b, int c) {
    // Picks the neighbour nearest to a + b - c. For 50, 60 and 40 the estimate is 70, the
    // distances are 20, 10 and 30, and b wins. Ties go to a, then b; encoder and decoder must
    // agree on that order or the pixels drift.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

bool inflateZlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    // Two header bytes and four checksum bytes are the least there can be, and the header is read
    // without further size checks.
    if (size < 6) return refuse(error, "the zlib stream is too short");
    // The method must be deflate and the window no larger than 32K; the two bytes taken as one
    // number must divide by 31. The encoder's 0x78 0x01 is 30721, or 31 times 991.
    if ((data[0] & 0x0F) != 8 || (data[0] >> 4) > 7 || (data[0] << 8 | data[1]) % 31 != 0)
        return refuse(error, "not a zlib deflate stream");
    if (data[1] & 0x20) return refuse(error, "a zlib stream that needs a preset dictionary");
    Inflater inflater(data + 2, size - 2, out);
    if (!inflater.run(error)) return false;
    // The Inflater counts from after the two header bytes, so they are added back to find the
    // checksum. Bytes after the checksum are ignored.
    const size_t end = 2 + inflater.bytesUsed();
    if (size - end < 4) return refuse(error, "the zlib stream ends before its checksum");
    if (be32(data + end) != adler32(out.data(), out.size())) return refuse(error, "the zlib checksum does not match");
    return true;
}

// Width and height are set only on success; pixels may already have been replaced when a later
// check fails.
bool decode(const std::vector<uint8_t>& file, int& width, int& height, std::vector<uint8_t>& pixels,
            std::string& error) {
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return refuse(error, "not a PNG file");
    std::vector<uint8_t> compressed;
    bool header = false, ended = false;
    uint32_t w = 0, h = 0;
    for (size_t pos = 8; !ended;) {
        // Twelve bytes are the length, type and CRC of an empty chunk. pos never passes the file's
        // size, so the subtraction cannot wrap.
        if (file.size() - pos < 12) return refuse(error, "the file ends inside a chunk");
        const uint32_t length = be32(file.data() + pos);
        // The length is compared with what remains instead of being added to pos, so a huge value
        // cannot overflow the sum.
        if (length > file.size() - pos - 12) return refuse(error, "the file ends inside a chunk");
        const uint8_t* type = file.data() + pos + 4;
        const uint8_t* body = type + 4;
        if (be32(body + length) != crc32(type, length + 4)) return refuse(error, "a chunk's CRC does not match");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // The header must come first because the other chunks are meaningless without it; this
        // also means w and h are set once the loop ends.
        if (!header && name != "IHDR") return refuse(error, "the file does not start with its header");
        if (name == "IHDR") {
            if (header || length != 13) return refuse(error, "a damaged header");
            header = true;
            w = be32(body);
            h = be32(body + 4);
            if (w == 0 || h == 0 || w > largestSide || h > largestSide)
                return refuse(error, "an image size out of range");
            if (body[8] != 8 || (body[9] != 0 && body[9] != 3))
                return refuse(error, "not an 8-bit greyscale or palette image");
            if (body[10] != 0 || body[11] != 0) return refuse(error, "an unknown compression or filter method");
            if (body[12] != 0) return refuse(error, "an interlaced image");
        } else if (name == "IDAT") {
            // One zlib stream may be split over several chunks at any byte, so the parts are
            // joined before unpacking.
            compressed.insert(compressed.end(), body, body + length);
        } else if (name == "IEND") {
            ended = true;
        } else if (name == "PLTE") {
            // The indices are what the goldens compare.
        } else if (!(type[0] & 0x20)) {
            // A capital first letter, bit 0x20 clear, marks a chunk that a reader must understand.
            // Others, such as text or time, are skipped.
            return refuse(error, "an unknown critical chunk " + name);
        }
        pos += 12 + length;
    }
    std::vector<uint8_t> raw;
    if (!inflateZlib(compressed.data(), compressed.size(), raw, error)) return refuse(error, "image data: " + error);
    const size_t stride = w;
    // Each row carries one filter byte before its pixels. This exact match keeps the reads in the
    // loops below inside raw.
    if (raw.size() != (stride + 1) * h) return refuse(error, "the image data are not the header's size");
    pixels.assign(stride * h, 0);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = raw.data() + y * (stride + 1) + 1;
        uint8_t* row = pixels.data() + y * stride;
        const uint8_t* up = y ? row - stride : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // Left, above and above left, taken from rows already restored, not from the filtered
            // input. Neighbours outside the image count as 0. Left is one byte back because a
            // pixel is one byte.
            const int a = x ? row[x - 1] : 0, b = up ? up[x] : 0, c = x && up ? up[x - 1] : 0;
            switch (filter) {
                case 0: row[x] = in[x]; break;
                case 1: row[x] = uint8_t(in[x] + a); break;
                case 2: row[x] = uint8_t(in[x] + b); break;
                // The sum is an int, so 200 and 100 average to 150 without wrapping; only the
                // final addition wraps to a byte, as filtering requires.
                case 3: row[x] = uint8_t(in[x] + (a + b) / 2); break;
                case 4: row[x] = uint8_t(in[x] + paeth(a, b, c)); break;
                default: return refuse(error, "an unknown row filter");
            }
        }
    }
    width = int(w);
    height = int(h);
    return true;
}

// The caller supplies width * height pixels and, for a palette image, 768 bytes of 8-bit RGB. A
// null palette gives greyscale.
std::vector<uint8_t> encode(int width, int height, const uint8_t* pixels, const uint8_t* palette8) {
    std::vector<uint8_t> out(signature, signature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    // Bit depth 8, colour type 3 for palette or 0 for grey, then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, uint8_t(palette8 ? 3 : 0), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (palette8) chunk(out, "PLTE", std::vector<uint8_t>(palette8, palette8 + 768));

    std::vector<uint8_t> raw;
    raw.reserve((size_t(width) + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Filter 0, so the row's bytes follow unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), pixels + size_t(y) * size_t(width), pixels + size_t(y + 1) * size_t(width));
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t done = 0;
    // A stored block's length has 16 bits, so larger data are split: 640 x 480 makes 307680 bytes,
    // four full blocks and one of 45540. The loop runs at least once because even empty data need
    // a final block.
    do {
        const size_t n = std::min<size_t>(raw.size() - done, 65535);
        // The whole byte is the block header: the final flag in the lowest bit, type 0 above it
        // and the rest padding up to the byte boundary.
        zlib.push_back(done + n == raw.size() ? 1 : 0);
        zlib.insert(zlib.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        zlib.insert(zlib.end(), raw.begin() + long(done), raw.begin() + long(done + n));
        done += n;
    } while (done < raw.size());
    // The checksum covers the rows with their filter bytes, before they were cut into blocks.
    put32(zlib, adler32(raw.data(), raw.size()));
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", {});
    return out;
}

} // namespace pnglite
