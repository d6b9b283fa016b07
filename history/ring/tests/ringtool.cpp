// A writer process of the ring tests: ringtool STORAGE PROJECT EPOCH COUNT FIRST_FILE_SIZE
// pushes COUNT messages numbered EPOCH*1000000 + i (gid = the number, block 2 = (i % 7 + 1)
// events whose bytes derive from the number) and prints "A <number>" once every message up to it
// is in the ring, in batches of 10. Ends with "D" after writing all of them.
#include "history/ring/ringwriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using norvane::communication::mmf::mmf_datastream_writer;

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const long epoch = std::atol(argv[3]);
    const long count = std::atol(argv[4]);
    mmf_datastream_writer::setFirstFileSize(static_cast<std::uint32_t>(std::atol(argv[5])));
    auto* writer = mmf_datastream_writer::instance(argv[1], argv[2]);
    writer->start();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (long i = 0; i < count; ++i) {
        const unsigned long number = static_cast<unsigned long>(epoch) * 1000000ul + static_cast<unsigned long>(i);
        std::vector<unsigned char> events(14 * (i % 7 + 1));
        for (std::size_t k = 0; k < events.size(); ++k)
            events[k] = static_cast<unsigned char>((number * 31 + k) & 0xFF);
        char command[96];
        const int l1 = std::snprintf(command, sizeof command, "cmd=write&gid=%lu&szstream=%zu", number, events.size());
        if (!writer->push(static_cast<std::uint32_t>(l1), command, static_cast<std::uint32_t>(events.size()),
                          events.data(), 0, nullptr))
            return 3;
        if (i % 10 == 9 || i == count - 1) {
            while (writer->pending() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::printf("A %lu\n", number);
        }
    }
    mmf_datastream_writer::destroyInstance();
    std::printf("D\n");
    return 0;
}
