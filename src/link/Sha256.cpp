/*
 * Keeps one OpenSSL digest context that the constructor sets up, update() advances and digest()
 * reads through a copy. A failing OpenSSL call surfaces as std::runtime_error.
 */
#include "link/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavrel {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        fail("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, qsizetype size) {
    // The size test skips empty input and keeps a negative size from becoming a huge size_t.
    if (size > 0 && EVP_DigestUpdate(context_.get(), data, size_t(size)) != 1) fail("SHA-256 update failed");
}

QByteArray Sha256::digest() const {
    std::unique_ptr<evp_md_ctx_st, Free> copy(EVP_MD_CTX_new());
    // EVP_MAX_MD_SIZE has room for the longest digest; SHA-256 sets length to 32 and the rest is
    // cut off.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
        fail("SHA-256 final failed");
    out.truncate(int(length));
    return out;
}

}  // namespace tavrel
