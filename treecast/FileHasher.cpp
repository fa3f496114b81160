#include "treecast/FileHasher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace treecast {
namespace {

constexpr std::size_t kBlock = 512 * 1024;
// More threads than this only wait longer for the kernel and the memory bus (measured with the
// byte comparison's readers, which read the same way).
constexpr std::size_t kMostThreads = 8;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FdClose {
    int fd;
    ~FdClose() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string HexOf(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

} // namespace

FileHasher::FileHasher(std::size_t threads)
    : threads_(threads != 0
                   ? threads
                   : std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                           kMostThreads)) {}

bool FileHasher::HashFile(const std::string& path, std::string& hex) {
    // Without waiting: a FIFO put in the file's place since the walk must not hold the run.
    const FdClose file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
    // No cleanup handler at exit: the hashing threads may still be ending then, and OpenSSL's
    // handler would free their state a second time.
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.get(), kBlock);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got)) != 1) {
            return false;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return false;
    }
    hex = HexOf(digest, length);
    return true;
}

std::vector<std::string> FileHasher::HashAll(const std::vector<std::string>& paths) const {
    std::vector<std::string> hashes(paths.size());
    std::atomic<std::size_t> next{0};
    // The threads started here open and close through tables of their own: one table shared by
    // all, under one lock, is where many threads hashing small files side by side wait (the
    // calling thread keeps the process's table, which it goes on using after). A thread the
    // system refuses its own table goes on with the shared one.
    const auto ownTable = [] { (void)::unshare(CLONE_FILES); };
    const auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            if (!HashFile(paths[i], hashes[i])) {
                hashes[i].clear();
            }
        }
    };
    const std::size_t count = std::min(threads_, paths.size());
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (std::size_t i = 1; i < count; ++i) {
            threads.emplace_back([&] {
                ownTable();
                work();
            });
        }
    } catch (const std::system_error&) {
        // The threads that did start, and this one, are enough.
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return hashes;
}

} // namespace treecast
