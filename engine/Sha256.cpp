#include "engine/Sha256.h"

#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace engine {

namespace {
// OpenSSL frees its state in a handler at exit by default, while the readers' threads may
// still be ending and freeing their own part of it: a double free at the end of a run. The
// process ends without that cleanup instead.
void PrepareCrypto() {
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
}

EVP_MD_CTX* Context(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}
} // namespace

Sha256::Sha256() : context_((PrepareCrypto(), EVP_MD_CTX_new())) {
    if (context_ == nullptr) {
        throw std::bad_alloc();
    }
    Start();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(Context(context_));
}

void Sha256::Start() {
    if (EVP_DigestInit_ex(Context(context_), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

void Sha256::Add(const void* bytes, std::size_t count) {
    if (count > 0 && EVP_DigestUpdate(Context(context_), bytes, count) != 1) {
        throw std::bad_alloc();
    }
}

ContentHash Sha256::Finish() {
    ContentHash hash;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(Context(context_), hash.bytes.data(), &length) != 1 ||
        length != ContentHash::kBytes) {
        throw std::bad_alloc();
    }
    Start();
    return hash;
}

ContentHash Sha256::Of(std::string_view bytes) {
    Sha256 digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Finish();
}

} // namespace engine
