// LZO1X-1 compression of byte buffers: round trips, the bare stream that other LZO users read
// (checked against python3-lzo, which uses the same library through its own binding), and errors
// for bad input instead of crashes or writes beyond the room.
#include "runtime/lzocompressor.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the Python process gets this program's environment.
extern char** environ;

namespace {

using lzo_compressor::CZip;
using Bytes = std::vector<unsigned char>;

constexpr unsigned kError = CZip::kError;

// The largest size LZO1X-1 output can reach when the data does not shrink. For 8192 bytes it is
// 8192 + 512 + 64 + 3 = 8771, and an empty buffer still gets 67 bytes for the end marker.
unsigned worstCase(unsigned n) { return n + n / 16 + 64 + 3; }

// Compress is told no room size, since len goes in as 0, so the buffer must be large enough for
// the worst case beforehand. After a failure the helper answers an empty buffer and the test goes
// on.
Bytes compress(CZip& zip, const Bytes& src)
{
    Bytes dst(worstCase(static_cast<unsigned>(src.size())));
    unsigned len = 0;
    // EXPECT_EQ takes len by reference, so the answer is compared with the value the call has just
    // stored there, not with the earlier 0.
    EXPECT_EQ(zip.Compress(dst.data(), len, src.data(), static_cast<unsigned>(src.size())), len);
    EXPECT_NE(len, kError);
    dst.resize(len == kError ? 0 : len);
    return dst;
}

// Decompresses into a room of `room` bytes followed by guard bytes that must stay untouched.
unsigned uncompress(CZip& zip, const Bytes& src, unsigned room, Bytes* out = nullptr)
{
    Bytes dst(room + 64, 0xA5);
    // len carries the room in and the decompressed length, or kError, out.
    unsigned len = room;
    const unsigned answer = zip.Uncompress(dst.data(), len, src.data(), static_cast<unsigned>(src.size()));
    EXPECT_EQ(answer, len);
    for (unsigned i = room; i < dst.size(); ++i)
        if (dst[i] != 0xA5) {
            // One failure per call is enough; without the break a long overrun would report up to
            // 64 of them.
            ADD_FAILURE() << "byte " << i << " written beyond the room of " << room;
            break;
        }
    // On an error *out keeps its old contents, so callers check the answer as well as the bytes.
    if (out && len != kError)
        out->assign(dst.begin(), dst.begin() + len);
    return len;
}

// The same seed gives the same bytes on each run, so a failure can be repeated and samples() can
// be built anew with equal contents.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(gen());
    return b;
}

// Data like the data servers' packets: repeated record-like structures with some changing fields.
Bytes packetLike(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b;
    // A record takes 24 bytes of name without its terminator, 4 bytes of number with the low byte
    // first, and 12 zeros, 40 in all. For n = 8192 the loop appends 205 records, or 8200 bytes,
    // and the resize below cuts the last one short.
    while (b.size() < n) {
        const unsigned v = gen() % 1000;
        const char* name = "Parameter of the station";
        b.insert(b.end(), name, name + 24);
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<unsigned char>(v >> (8 * k)));
        b.insert(b.end(), 12, 0);
    }
    b.resize(n);
    return b;
}

void writeFile(const std::string& path, const Bytes& data)
{
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python is started.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, which fails the comparison because none of the
    // samples is empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs /usr/bin/python3 with the arguments (no shell) and answers its exit status.
int runPython(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = "/usr/bin/python3";
    argv.push_back(program.data());
    // argv needs writable char pointers, so they point into these copies. The strings must stay
    // unchanged until posix_spawn has returned.
    std::vector<std::string> copies(args);
    for (auto& a : copies)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A script ended by a signal has no exit status and answers -1, so it cannot pass for the 0 of
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The samples both sides exchange.
std::vector<Bytes> samples()
{
    // The position in this list is the number in the file names, so Python's results are matched
    // to the samples by index. The kinds range from one repeated byte to noise that hardly
    // shrinks, with lengths from 1 to 100000.
    return {
        Bytes(8192, 0),
        randomBytes(8192, 1),
        packetLike(8192, 2),
        packetLike(1000, 3),
        Bytes{42},
        Bytes(100000, 'x'),
        randomBytes(3, 4),
    };
}

// The arguments are the mode, the folder and the number of samples, in the order runPython passes
// them. False asks for the bare stream without a header, which is why decompress must be told the
// plain length. A Python exception ends the script with a nonzero status, which the tests see.
const char* const kScript = R"(
import lzo, sys
mode, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(count):
    plain = open(f'{folder}/plain_{i}.bin', 'rb').read()
    if mode == 'decompress':
        ours = open(f'{folder}/ours_{i}.lzo', 'rb').read()
        open(f'{folder}/back_{i}.bin', 'wb').write(lzo.decompress(ours, False, len(plain)))
    else:
        open(f'{folder}/py1_{i}.lzo', 'wb').write(lzo.compress(plain, 1, False))
        open(f'{folder}/py9_{i}.lzo', 'wb').write(lzo.compress(plain, 9, False))
)";

TEST(CZip, ZeroBufferShrinksAndComesBack)
{
    CZip zip;
    const Bytes zeros(8192, 0);
    const Bytes packed = compress(zip, zeros);
    EXPECT_LT(packed.size(), 100u);
    Bytes back;
    EXPECT_EQ(uncompress(zip, packed, 8192, &back), 8192u);
    EXPECT_EQ(back, zeros);
}

TEST(CZip, RoundTripsOfManyKinds)
{
    CZip zip;
    for (const Bytes& s : samples()) {
        const Bytes packed = compress(zip, s);
        Bytes back;
        EXPECT_EQ(uncompress(zip, packed, static_cast<unsigned>(s.size()), &back), s.size());
        EXPECT_EQ(back, s);
        EXPECT_LE(packed.size(), worstCase(static_cast<unsigned>(s.size())));
    }
    // An empty buffer compresses to the bare end-of-stream marker and comes back empty.
    const Bytes packed = compress(zip, Bytes{});
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(uncompress(zip, packed, 16), 0u);
}

TEST(CZip, OutputLongerThanTheRoomIsAnError)
{
    CZip zip;
    const Bytes packed = compress(zip, Bytes(8192, 0));
    // The plain data is 8192 bytes, so this room is short by a single byte.
    EXPECT_EQ(uncompress(zip, packed, 8191), kError);
    EXPECT_EQ(uncompress(zip, packed, 100), kError);
    EXPECT_EQ(uncompress(zip, packed, 0), kError);
    // Noise is stored mostly as literal runs, while the zeros above are mostly matches, so the
    // room is checked for both kinds of copying.
    const Bytes noise = compress(zip, randomBytes(8192, 9));
    EXPECT_EQ(uncompress(zip, noise, 4096), kError);
}

TEST(CZip, TruncatedStreamIsAnError)
{
    CZip zip;
    for (const Bytes& s : {Bytes(8192, 0), randomBytes(8192, 5), packetLike(8192, 6)}) {
        const Bytes packed = compress(zip, s);
        // The cut at size - 3 removes just the three bytes of the end marker: all the data is
        // there, yet the stream must be refused. The room of 8192 suffices for each sample, so a
        // short room cannot be the cause of the error.
        for (std::size_t cut : {std::size_t(0), std::size_t(1), packed.size() / 2, packed.size() - 3, packed.size() - 1}) {
            const Bytes head(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(uncompress(zip, head, 8192), kError) << "cut at " << cut << " of " << packed.size();
        }
    }
}

TEST(CZip, BytesAfterTheEndOfTheStreamAreAnError)
{
    CZip zip;
    Bytes packed = compress(zip, packetLike(2000, 7));
    packed.push_back(0);
    EXPECT_EQ(uncompress(zip, packed, 8192), kError);
}

TEST(CZip, CorruptInputNeverWritesBeyondTheRoom)
{
    CZip zip;
    const Bytes good = compress(zip, packetLike(8192, 8));
    std::mt19937 gen(11);
    int errors = 0;
    for (int round = 0; round < 2000; ++round) {
        // Even rounds feed 1 to 300 random bytes; odd rounds damage a fresh copy of a valid
        // stream, so the damage does not add up from round to round. The XOR value is at least 1,
        // so each hit changes its byte.
        Bytes bad = round % 2 ? good : randomBytes(1 + gen() % 300, static_cast<unsigned>(round));
        if (round % 2)
            for (int k = 0; k < 3; ++k)
                bad[gen() % bad.size()] ^= static_cast<unsigned char>(1 + gen() % 255);
        const unsigned room = 1 + gen() % 8192;
        const unsigned len = uncompress(zip, bad, room);
        if (len == kError)
            ++errors;
        else
            EXPECT_LE(len, room);
    }
    // Only 1000 rounds use random bytes, so a count above 1000 needs refusals among the damaged
    // valid streams too.
    EXPECT_GT(errors, 1000) << "most damaged streams are refused";
}

TEST(CZip, NullBuffersAreErrors)
{
    CZip zip;
    unsigned char buf[128];
    const unsigned char src[4] = {1, 2, 3, 4};
    unsigned len = 7;
    EXPECT_EQ(zip.Compress(nullptr, len, src, 4), kError);
    EXPECT_EQ(len, kError);
    EXPECT_EQ(zip.Compress(buf, len, nullptr, 4), kError);
    // len is the room on entry and the result on return, so it is set again before each call.
    len = sizeof buf;
    EXPECT_EQ(zip.Uncompress(buf, len, nullptr, 4), kError);
    len = sizeof buf;
    EXPECT_EQ(zip.Uncompress(nullptr, len, src, 4), kError);
}

TEST(CZip, ObjectsOnSeveralThreads)
{
    // One object per compressing thread; decompression needs no work area and shares one object.
    CZip shared;
    const Bytes data = packetLike(8192, 12);
    std::vector<std::thread> threads;
    // Each thread writes just its own int. A vector<bool> would pack the flags into shared bytes,
    // and the threads would race.
    std::vector<int> ok(4, 0);
    // t is captured by value because the loop changes it while the threads run; the other locals
    // are shared by reference.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CZip own;
            for (int i = 0; i < 200; ++i) {
                Bytes packed(worstCase(8192));
                unsigned len = 0;
                own.Compress(packed.data(), len, data.data(), 8192);
                Bytes back(8192);
                unsigned backLen = 8192;
                shared.Uncompress(back.data(), backLen, packed.data(), len);
                ok[t] += backLen == 8192 && back == data;
            }
        });
    // The counts may be read only after the joins, and the threads must end before the locals they
    // refer to.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ok[t], 200);
}

TEST(CZip, OurStreamsDecompressWithPythonLzo)
{
    const std::string folder = testenv::root();
    writeFile(folder + "/lzo_check.py", Bytes(kScript, kScript + std::char_traits<char>::length(kScript)));
    CZip zip;
    const auto all = samples();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The script also needs the plain file here, because it takes the output length from it.
        writeFile(folder + "/plain_" + std::to_string(i) + ".bin", all[i]);
        writeFile(folder + "/ours_" + std::to_string(i) + ".lzo", compress(zip, all[i]));
    }
    ASSERT_EQ(runPython({folder + "/lzo_check.py", "decompress", folder, std::to_string(all.size())}), 0);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(readFile(folder + "/back_" + std::to_string(i) + ".bin"), all[i]) << "sample " << i;
}

TEST(CZip, PythonLzoStreamsDecompressWithOurs)
{
    const std::string folder = testenv::root();
    writeFile(folder + "/lzo_check.py", Bytes(kScript, kScript + std::char_traits<char>::length(kScript)));
    const auto all = samples();
    for (std::size_t i = 0; i < all.size(); ++i)
        writeFile(folder + "/plain_" + std::to_string(i) + ".bin", all[i]);
    ASSERT_EQ(runPython({folder + "/lzo_check.py", "compress", folder, std::to_string(all.size())}), 0);
    CZip zip;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The room is exactly the plain size, so a decompressor that needed spare bytes would
        // fail.
        const unsigned room = static_cast<unsigned>(all[i].size());
        const Bytes level1 = readFile(folder + "/py1_" + std::to_string(i) + ".lzo");
        // Level 9 uses a slower compressor of the same library, but its stream has the same format
        // and goes through the same Uncompress.
        const Bytes level9 = readFile(folder + "/py9_" + std::to_string(i) + ".lzo");
        Bytes back;
        EXPECT_EQ(uncompress(zip, level1, room, &back), room) << "sample " << i;
        EXPECT_EQ(back, all[i]);
        EXPECT_EQ(uncompress(zip, level9, room, &back), room) << "sample " << i;
        EXPECT_EQ(back, all[i]);
        // Both sides run LZO1X-1 at level 1: the streams are the same bytes.
        EXPECT_EQ(compress(zip, all[i]), level1) << "sample " << i;
    }
}

} // namespace
