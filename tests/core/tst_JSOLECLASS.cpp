// The script object: the scripts beside the program compute the web-application token, which
// the receiving sites decode with standard AES-CBC (OpenSSL is the oracle).
#include "core/Exception.h"
#include "core/JSOLECLASS.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

// The token as the web sites compute it: AES in CBC mode, PKCS#7, key and vector as UTF-8.
QString OracleToken(const QString &text, const QString &key, const QString &iv)
{
    const QByteArray plain = text.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray ivBytes = iv.toUtf8();
    const EVP_CIPHER *cipher = keyBytes.size() == 16   ? EVP_aes_128_cbc()
                               : keyBytes.size() == 24 ? EVP_aes_192_cbc()
                                                       : EVP_aes_256_cbc();
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int length = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, cipher, nullptr,
                       reinterpret_cast<const unsigned char *>(keyBytes.constData()),
                       reinterpret_cast<const unsigned char *>(ivBytes.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &length,
                      reinterpret_cast<const unsigned char *>(plain.constData()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + length, &last);
    EVP_CIPHER_CTX_free(context);
    out.truncate(length + last);
    return QString::fromLatin1(out.toHex());
}

} // namespace

TEST(JSOLECLASS, TheTokenIsStandardAesCbcOfTheTextInHex)
{
    TJSOLECLASS script; // the scripts beside the test program, as beside the client
    const QString key256 = "0123456789abcdefABCDEFGHIJKLMNOP";
    const QString iv = "fedcba9876543210";
    struct Case {
        QString text;
        QString key;
    };
    const Case cases[] = {
        {"", key256},
        {"user01", key256},
        {"exactly sixteen!", key256},
        {QString(1000, u'x'), key256},
        {"张三 signed in at 12:00 😀", key256},
        {"short key", "0123456789abcdef"},
        {"middle key", "0123456789abcdef01234567"},
    };
    for (const Case &c : cases) {
        const QString expected = OracleToken(c.text, c.key, iv);
        EXPECT_EQ(script.Encrypt(c.text, c.key, iv), expected) << c.text.toStdString();
    }
    // The call text the web-application lists evaluate gives the same.
    const QString call = QStringLiteral("encrypt(\"%1\",\"%2\",\"%3\")").arg("user01", key256, iv);
    EXPECT_EQ(script.Eval(call), OracleToken("user01", key256, iv));
    // Arguments are data: quotes and script in the text are enciphered, never run.
    const QString hostile = "\");throw new Error(\"x";
    EXPECT_EQ(script.Encrypt(hostile, key256, iv), OracleToken(hostile, key256, iv));
}

TEST(JSOLECLASS, BadKeysThrowAndMissingScriptsFailTheCreation)
{
    TJSOLECLASS script;
    EXPECT_THROW(script.Encrypt("text", "short", "fedcba9876543210"), Exception);
    EXPECT_THROW(script.Encrypt("text", "0123456789abcdef", "short"), Exception);
    EXPECT_THROW(script.Eval("undefinedFunction()"), Exception);
    QTemporaryDir empty;
    EXPECT_THROW(TJSOLECLASS(empty.path()), Exception);
}
