// A second process for the storage tests.
//   commitprobe commit PATH   commits new generations to PATH until killed, printing each number
//                             once its commit returned
//   commitprobe hold PATH     opens PATH for writing, prints "held", and keeps it until its
//                             standard input closes
#include "platform/storage/storage.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A missing "gen" stream counts as generation 0, so a fresh file starts at generation 1.
int readGeneration(stg::Storage& root)
{
    std::unique_ptr<stg::Stream> s;
    if (FAILED(root.openStream(u"gen", stg::STGM_READ, &s)))
        return 0;
    char text[32] = {};
    ULONG n = 0;
    // At most 31 of the 32 zeroed bytes are filled, which leaves a terminator for atoi.
    s->read(text, sizeof text - 1, &n);
    return std::atoi(text);
}

// Changes move outward one level at a time: model's commit passes the payload to root, and only
// root's commit puts payload and number into the file together. A failure at a checked step
// returns before that last commit.
bool writeGeneration(stg::Storage& root, int gen)
{
    const DWORD mode = stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE;
    std::unique_ptr<stg::Storage> model;
    if (FAILED(root.createStorage(u"model", mode | stg::STGM_TRANSACTED, &model)))
        return false;
    std::unique_ptr<stg::Stream> payload;
    if (FAILED(model->createStream(u"payload", mode, &payload)))
        return false;
    // Size and fill both follow from the number, so content can be checked against it: generation
    // 300 gives 20006 bytes of value 44.
    const std::string bytes(20000 + gen % 7, static_cast<char>(gen % 256));
    payload->write(bytes.data(), ULONG(bytes.size()));
    payload.reset();
    if (FAILED(model->commit()))
        return false;
    model.reset();
    std::unique_ptr<stg::Stream> s;
    if (FAILED(root.createStream(u"gen", mode, &s)))
        return false;
    const std::string text = std::to_string(gen);
    s->write(text.data(), ULONG(text.size()));
    s.reset();
    return SUCCEEDED(root.commit());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string what = argv[1];
    const std::string path = argv[2];
    std::unique_ptr<stg::Storage> root;
    const DWORD mode = stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_TRANSACTED;
    HRESULT hr = stg::openFile(path, mode, &root);
    if (hr == stg::STG_E_FILENOTFOUND)
        hr = stg::createFile(path, mode, &root);
    if (FAILED(hr)) {
        std::printf("failed %08x\n", unsigned(hr));
        return 1;
    }
    if (what == "hold") {
        std::printf("held\n");
        std::fflush(stdout);
        char c;
        // Blocks until end of input; root stays open meanwhile because it is released only when
        // main returns.
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    for (int gen = readGeneration(*root) + 1;; ++gen) {
        if (!writeGeneration(*root, gen))
            return 1;
        std::printf("%d\n", gen);
        // Without the flush, a number could sit in the stdio buffer and be lost when the process
        // is killed.
        std::fflush(stdout);
    }
}
