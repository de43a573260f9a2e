// Probable primes for the curve construction: trial division by the primes below 10000,
// then Miller-Rabin with small prime bases.
#include "core/FGIntPrimeGeneration.h"

#include <random>

namespace {

std::array<uint32_t, 1228> BuildPrimeTable()
{
    std::array<uint32_t, 1228> table{};
    std::vector<bool> composite(10000, false);
    size_t count = 0;
    for (uint32_t i = 3; i < 10000; i += 2) {
        if (composite[i])
            continue;
        table[count++] = i;
        for (uint32_t j = i * i; j < 10000; j += 2 * i)
            composite[j] = true;
    }
    return table;
}

bool IsBelow(const TFGInt &a, int64_t value)
{
    return BigCompare(a, IntToFGInt(value)) == cmpSmaller || a.Sign == negative;
}

// Bases need no cryptographic quality; each thread keeps its own generator so that no
// shared state is touched.
std::mt19937 &Generator()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace

const std::array<uint32_t, 1228> &PrimeTable()
{
    static const std::array<uint32_t, 1228> table = BuildPrimeTable();
    return table;
}

bool PrimeTrialDivision(const TFGInt &n)
{
    if (n.Sign == negative)
        return false;
    if (!BigIsOdd(n))
        return n == IntToFGInt(2);
    const bool small = n.Number.size() == 1;
    for (uint32_t prime : PrimeTable()) {
        if (small && n.Number[0] == prime)
            return true;
        if (BigModWord(n, prime) == 0)
            return false;
    }
    return !(n == IntToFGInt(1));
}

bool MillerRabin(const TFGInt &n, int rounds)
{
    if (IsBelow(n, 3))
        return n == IntToFGInt(2);
    if (!BigIsOdd(n))
        return false;
    const TFGInt one = IntToFGInt(1);
    const TFGInt nMinusOne = BigSub(n, one);
    int s = 0;
    while (!BigIsOdd(BigShiftRight(nMinusOne, s)))
        ++s;
    const TFGInt d = BigShiftRight(nMinusOne, s);
    std::uniform_int_distribution<size_t> pick(0, PrimeTable().size() - 2);
    for (int round = 0; round < rounds; ++round) {
        const TFGInt base = BigMod(IntToFGInt(PrimeTable()[pick(Generator())]), n);
        // A base of 0, 1 or n - 1 witnesses nothing (only possible for tiny n).
        if (BigIsZero(base) || base == one || base == nMinusOne)
            continue;
        TFGInt x = BigPowMod(base, d, n);
        if (x == one || x == nMinusOne)
            continue;
        bool witness = true;
        for (int i = 1; i < s && witness; ++i) {
            x = BigSquareMod(x, n);
            if (x == nMinusOne)
                witness = false;
        }
        if (witness)
            return false;
    }
    return true;
}

bool IsProbablePrime(const TFGInt &n, int rounds)
{
    if (IsBelow(n, 2) || !PrimeTrialDivision(n))
        return false;
    // Trial division up to 9973 settles everything below 9973^2.
    if (IsBelow(n, int64_t(9973) * 9973))
        return true;
    return MillerRabin(n, rounds);
}

TFGInt NextPrime(const TFGInt &n, int rounds)
{
    const TFGInt two = IntToFGInt(2);
    TFGInt candidate = BigIsOdd(n) ? n : BigAdd(n, IntToFGInt(1));
    do {
        candidate = BigAdd(candidate, two);
    } while (!IsProbablePrime(candidate, rounds));
    return candidate;
}
