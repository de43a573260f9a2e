// The elliptic-curve ElGamal key objects of the session: TECC, the client's key pair, which
// decrypts the session key, and TPublicECC, the server's public key.
#pragma once

#include "core/ECGFp.h"
#include "core/FGInt.h"

#include <QString>

class TECC {
public:
    TECC();
    ~TECC();
    TECC(const TECC &) = delete;
    TECC &operator=(const TECC &) = delete;

    // Builds the curve from the prime text (its characters read as bytes) once; an empty
    // text or a second call changes nothing.
    void Init(const QString &APrime);
    void UnInit();

    bool HasInited() const { return FHasInited; }
    QString Prime() const { return FPrime; }
    QString RandomParamter() const { return FRandomParamter; }
    void SetRandomParamter(const QString &value);
    QString PrivateKey() const { return FPrivateKey; }
    // Raises "TECC has not init" before Init; computes the public key from the private one.
    void SetPrivateKey(const QString &value);
    // Radix-64 text of the compressed public point.
    QString PublicKey() const { return FPublicKey; }

    // The plaintext of a radix-64 ciphertext; raises Exception for a malformed ciphertext
    // and "TECC has not init" before Init.
    QString Decrypt(const QString &AIn) const;

    // The client's private key is a setting: the built-in value is only its default, and
    // whoever loads the settings replaces it. It is a secret: never log or show it.
    static QString DefaultPrivateKeyText();
    static QString PrivateKeySetting();
    static void SetPrivateKeySetting(const QString &value);

    // The curve, for callers that need to check it.
    const TFGInt &CurveA() const { return a; }
    const TFGInt &CurveB() const { return b; }
    const TFGInt &FieldPrime() const { return p; }
    const TFGInt &Order() const { return n; }
    const TFGInt &Cofactor() const { return h; }
    const TECPoint &BasePoint() const { return g; }
    const TECPoint &PublicPoint() const { return y; }

private:
    bool FHasInited = false;
    TFGInt a, b, p, k, x, n, h;
    TECPoint g, y;
    QString FPrime, FPrivateKey, FRandomParamter, FPublicKey;
};

class TPublicECC {
public:
    TPublicECC();
    ~TPublicECC();
    TPublicECC(const TPublicECC &) = delete;
    TPublicECC &operator=(const TPublicECC &) = delete;

    void Init(const QString &APrime);
    void UnInit();

    bool HasInited() const { return FHasInited; }
    QString Prime() const { return FPrime; }
    QString RandomParamter() const { return FRandomParamter; }
    void SetRandomParamter(const QString &value);
    QString PublicKey() const { return FPublicKey; }
    // Raises "TECC has not init" before Init, and Exception when the text is not a point of
    // this curve (the previous key is kept then).
    void SetPublicKey(const QString &value);

    const TFGInt &CurveA() const { return a; }
    const TFGInt &CurveB() const { return b; }
    const TFGInt &FieldPrime() const { return p; }
    const TFGInt &Order() const { return n; }
    const TFGInt &Cofactor() const { return h; }
    const TECPoint &BasePoint() const { return g; }
    const TECPoint &PublicPoint() const { return y; }

private:
    bool FHasInited = false;
    TFGInt a, b, p, k, n, h;
    TECPoint g, y;
    QString FPrime, FRandomParamter, FPublicKey;
};
