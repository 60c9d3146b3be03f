#pragma once

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

namespace tavrel {

// A running SHA-256 over bytes fed in pieces. digest() finalizes a copy, so the running state
// stays usable.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, qsizetype size);
    void update(const QByteArray& bytes) { update(bytes.constData(), bytes.size()); }

    // The 32 bytes of the digest of everything fed so far.
    QByteArray digest() const;

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace tavrel
