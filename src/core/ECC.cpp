// Key handling and decryption of the session's elliptic-curve ElGamal keys.
#include "core/ECC.h"

#include "core/ECELGamal.h"
#include "core/Exception.h"

#include <mutex>

namespace {

Exception NotInitialised()
{
    return Exception(QStringLiteral("TECC has not init"));
}

// Built on first use, so the setting can be reached even while other static objects are still
// being constructed.
std::mutex &SettingLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference without locking: callers hold SettingLock for as long as they use it.
QString &PrivateKeySettingValue()
{
    static QString value = TECC::DefaultPrivateKeyText();
    return value;
}

} // namespace

TECC::TECC() = default;

TECC::~TECC()
{
    UnInit();
}

void TECC::Init(const QString &APrime)
{
    if (FHasInited || APrime.isEmpty())
        return;
    // The prime text's characters are bytes of p0, not hexadecimal digits.
    TFGInt prime = Base256TextToNumber(APrime);
    // prime goes in as the starting value and comes back as the field prime, so p is copied only
    // afterwards, while FPrime keeps the text as given. A start under 50 bits throws here with the
    // curve members untouched and FHasInited still false.
    GenerateCMCurve(prime, a, b, g, n, h);
    p = prime;
    FPrime = APrime;
    FHasInited = true;
}

void TECC::UnInit()
{
    if (!FHasInited)
        return;
    // A later Init rebuilds the curve but not x, so SetPrivateKey has to run again before Decrypt.
    k = x = a = b = h = n = TFGInt();
    g = TECPoint();
    FHasInited = false;
}

void TECC::SetRandomParamter(const QString &value)
{
    if (value.isEmpty())
        return;
    FRandomParamter = value;
    k = Base256TextToNumber(value);
}

void TECC::SetPrivateKey(const QString &value)
{
    if (!FHasInited)
        throw NotInitialised();
    if (value.isEmpty())
        return;
    FPrivateKey = value;
    x = Base256TextToNumber(value);
    // The public point is x times the base point, so g, a and p from Init must be in place.
    y = CurveMultiply(g, x, a, p);
    FPublicKey = Base256ToRadix64(PointToText(y, p, true));
}

QString TECC::Decrypt(const QString &AIn) const
{
    if (!FHasInited)
        throw NotInitialised();
    return ElGamalDecrypt(Radix64ToBase256(AIn), x, a, b, p);
}

QString TECC::DefaultPrivateKeyText()
{
    return QStringLiteral("7C3A91E5D2B4");
}

QString TECC::PrivateKeySetting()
{
    std::lock_guard guard(SettingLock());
    return PrivateKeySettingValue();
}

void TECC::SetPrivateKeySetting(const QString &value)
{
    std::lock_guard guard(SettingLock());
    // An empty value puts the default back instead of storing an empty key.
    PrivateKeySettingValue() = value.isEmpty() ? DefaultPrivateKeyText() : value;
}

TPublicECC::TPublicECC() = default;

TPublicECC::~TPublicECC()
{
    UnInit();
}

void TPublicECC::Init(const QString &APrime)
{
    if (FHasInited || APrime.isEmpty())
        return;
    TFGInt prime = Base256TextToNumber(APrime);
    GenerateCMCurve(prime, a, b, g, n, h);
    p = prime;
    FPrime = APrime;
    FHasInited = true;
}

void TPublicECC::UnInit()
{
    if (!FHasInited)
        return;
    k = a = b = h = n = TFGInt();
    g = TECPoint();
    FHasInited = false;
}

void TPublicECC::SetRandomParamter(const QString &value)
{
    if (value.isEmpty())
        return;
    FRandomParamter = value;
    // Needs no curve, so it also works before Init; UnInit zeroes k once Init has run.
    k = Base256TextToNumber(value);
}

void TPublicECC::SetPublicKey(const QString &value)
{
    if (!FHasInited)
        throw NotInitialised();
    if (value.isEmpty())
        return;
    // Decoded first, so a text that is not a point of this curve leaves the old key.
    y = TextToPoint(Radix64ToBase256(value), a, b, p);
    FPublicKey = value;
}
