// MD5 digests of texts and files and their hexadecimal text (message ids, content codes,
// cache file names, shared-file codes, password hashes).
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

using TMD5Digest = std::array<uint8_t, 16>;

struct evp_md_ctx_st;

// A digest built incrementally over any number of input pieces: MD5Init, any number of
// MD5Update, then MD5Final, which ends it.
struct TMD5Context {
    struct TFree {
        void operator()(evp_md_ctx_st *AContext) const;
    };
    std::unique_ptr<evp_md_ctx_st, TFree> Digest;
};

void MD5Init(TMD5Context &context);
void MD5Update(TMD5Context &context, const void *data, size_t length);
TMD5Digest MD5Final(TMD5Context &context);

// Digest of the low byte of each UTF-16 code unit: characters above U+00FF collide with the
// character that has the same low byte.
TMD5Digest MD5String(const QString &text);
// Digest of the file's bytes, read in 8192-byte pieces; raises Exception when the file
// cannot be opened or read.
TMD5Digest MD5File(const QString &fileName);
QString MD5DigestToHex(const TMD5Digest &digest, bool lowerCase);
QString MD5StringHex(const QString &text, bool lowerCase);
