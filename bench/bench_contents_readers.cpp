// The byte comparison's reader pool alone, for choosing how many readers to start and whether
// each takes a descriptor table of its own: every pair of LIST (lines "SIZE RELATIVE_PATH", as
// `find LEFT -type f -printf '%s %P\n'` writes them) is handed to engine::ContentsReaders and
// taken out in order, as the list building does. Prints one line:
//
//     readers=R tables=own|shared own_tables=K pairs=N differ=D seconds=S
//
//     bench_contents_readers LIST LEFT RIGHT READERS own|shared
//
// bench/run_bytes_bench.sh runs it for several reader counts (READER_COUNTS).
#include "engine/CompareFlags.h"
#include "engine/ContentsReaders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Listed {
    std::uint64_t size = 0;
    std::string relative;
};

std::vector<Listed> ReadList(const char* path) {
    std::vector<Listed> listed;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        listed.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(space + 1)});
    }
    return listed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_contents_readers LIST LEFT RIGHT READERS own|shared\n");
        return 2;
    }
    const std::vector<Listed> listed = ReadList(argv[1]);
    const std::string left = std::string(argv[2]) + "/";
    const std::string right = std::string(argv[3]) + "/";
    const std::size_t readers = std::strtoul(argv[4], nullptr, 10);
    const bool own = std::strcmp(argv[5], "own") == 0;

    const auto start = std::chrono::steady_clock::now();
    engine::ContentsReaders pool(readers, false, nullptr,
                                 own ? engine::DescriptorTables::Own
                                     : engine::DescriptorTables::Shared);
    // As the list building: a few shares a reader ahead, the outcomes taken in order.
    const std::size_t ahead = 4 * 32 * std::max<std::size_t>(pool.ReaderCount(), 1);
    std::size_t differ = 0;
    const auto take = [&] {
        const auto outcome = pool.TakeOldest();
        differ += outcome && (outcome->flags & engine::CmpBytes) != 0 ? 1 : 0;
    };
    for (const Listed& file : listed) {
        if (file.size == 0) {
            continue; // never read, as in the list building
        }
        engine::ContentsPair pair;
        pair.leftPath = left + file.relative;
        pair.rightPath = right + file.relative;
        pair.leftSize = pair.rightSize = file.size;
        pool.Submit(std::move(pair));
        while (pool.Outstanding() >= ahead || (pool.Outstanding() > 0 && pool.OldestReady())) {
            take();
        }
    }
    while (pool.Outstanding() > 0) {
        take();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("readers=%zu tables=%s own_tables=%zu pairs=%zu differ=%zu seconds=%.3f\n",
                pool.ReaderCount(), own ? "own" : "shared", pool.OwnTableReaders(), listed.size(),
                differ, seconds);
    return 0;
}
