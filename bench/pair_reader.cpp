// The yardstick of the byte comparison: lists LEFT (one thread), then compares every file
// with the file at the same relative path under RIGHT, THREADS pairs at a time, reading both
// in 512 KiB blocks and comparing them with memcmp, as a plain program that uses every core
// would. Prints one line:
//
//     pairs=N bytes=B differ=D missing=M list_s=X compare_s=Y threads=T
//
//     pair_reader LEFT RIGHT [THREADS]        (THREADS default: the number of cores)
//     pair_reader --list FILE LEFT RIGHT [THREADS]
//
// With --list it reads the relative paths from FILE (one a line, each starting after LEFT's
// and RIGHT's trailing "/", as `find LEFT -type f -printf '%P\n'` writes them) instead of
// listing LEFT; list_s is then the time to read FILE. bench/run_bytes_bench.sh splits one list
// over separate single-thread processes this way.
//
// Built by bench/run_bar.sh with the system compiler; it shares no code with Kestrin.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBlock = 512 << 10;

struct Totals {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<long> differ{0};
    std::atomic<long> missing{0};
};

// Reads up to `size` bytes, across short reads; the count read, or -1.
ssize_t ReadBlock(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

void ComparePair(const std::string& left, const std::string& right, char* a, char* b,
                 Totals& totals) {
    const int l = open(left.c_str(), O_RDONLY | O_CLOEXEC);
    const int r = open(right.c_str(), O_RDONLY | O_CLOEXEC);
    if (l < 0 || r < 0) {
        ++totals.missing;
    } else {
        for (;;) {
            const ssize_t gotA = ReadBlock(l, a, kBlock);
            const ssize_t gotB = ReadBlock(r, b, kBlock);
            if (gotA != gotB || gotA < 0 ||
                std::memcmp(a, b, static_cast<std::size_t>(gotA)) != 0) {
                ++totals.differ;
                break;
            }
            totals.bytes += 2 * static_cast<std::uint64_t>(gotA);
            if (gotA == 0) {
                break;
            }
        }
    }
    if (l >= 0) {
        close(l);
    }
    if (r >= 0) {
        close(r);
    }
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string listFile;
    if (argc > 2 && std::strcmp(argv[1], "--list") == 0) {
        listFile = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: pair_reader [--list FILE] LEFT RIGHT [THREADS]\n");
        return 2;
    }
    const std::string left = argv[1];
    const std::string right = argv[2];
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : cores;

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> relative;
    if (!listFile.empty()) {
        std::ifstream list(listFile);
        if (!list) {
            std::fprintf(stderr, "pair_reader: cannot read %s\n", listFile.c_str());
            return 2;
        }
        for (std::string line; std::getline(list, line);) {
            if (!line.empty()) {
                relative.push_back("/" + line);
            }
        }
    } else {
        namespace fs = std::filesystem;
        for (const auto& item : fs::recursive_directory_iterator(left)) {
            if (item.is_regular_file()) {
                relative.push_back(item.path().string().substr(left.size()));
            }
        }
    }
    const double listed = Since(start);

    const auto compareStart = std::chrono::steady_clock::now();
    Totals totals;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        pool.emplace_back([&] {
            auto a = std::make_unique<char[]>(kBlock);
            auto b = std::make_unique<char[]>(kBlock);
            for (std::size_t i = next++; i < relative.size(); i = next++) {
                ComparePair(left + relative[i], right + relative[i], a.get(), b.get(), totals);
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    std::printf("pairs=%zu bytes=%llu differ=%ld missing=%ld list_s=%.3f compare_s=%.3f "
                "threads=%u\n",
                relative.size(), static_cast<unsigned long long>(totals.bytes.load()),
                totals.differ.load(), totals.missing.load(), listed, Since(compareStart),
                std::max(1u, threads));
    return 0;
}
