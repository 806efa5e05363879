// Replays a fuzz target's corpus without libFuzzer: every file under the directories (or the files)
// named on the command line goes once through the target's LLVMFuzzerTestOneInput, in name order. A
// finding aborts the target as it would under the fuzzer, and the input is named just before it runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fsys = std::filesystem;

std::vector<fsys::path> Inputs(int argc, char** argv) {
    std::vector<fsys::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fsys::path given = argv[i];
        std::error_code ec;
        if (fsys::is_directory(given, ec)) {
            for (fsys::recursive_directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec)) inputs.push_back(it->path());
        } else {
            inputs.push_back(given);
        }
        if (ec) std::fprintf(stderr, "cannot list %s: %s\n", given.c_str(), ec.message().c_str());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<fsys::path> inputs = Inputs(argc, argv);
    // A corpus that is missing or empty replays nothing, which must not pass for a clean run.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fsys::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
