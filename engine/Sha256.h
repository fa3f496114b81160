#pragma once
// SHA-256 over bytes handed in piece by piece, through OpenSSL's EVP interface (which uses
// the processor's SHA instructions where it has them).
//
// Error contract: nothing fails but memory allocation, which throws std::bad_alloc as any
// container does (OpenSSL's own failures to set up a digest are that, in practice). Threads:
// one object is used by one thread; any number may hash at once.

#include "engine/ContentHash.h"

#include <cstddef>
#include <string_view>

namespace engine {

class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void Add(const void* bytes, std::size_t count);
    // The hash of everything added since construction or the last Finish; starts over.
    ContentHash Finish();

    static ContentHash Of(std::string_view bytes);

private:
    void Start();

    void* context_ = nullptr; // EVP_MD_CTX, kept out of this header
};

} // namespace engine
