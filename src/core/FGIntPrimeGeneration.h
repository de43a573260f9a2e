// Trial division, the Miller-Rabin test and the search for the next probable prime.
#pragma once

#include "core/FGInt.h"

#include <array>
#include <cstdint>

// The 1228 odd primes below 10000, ascending (3 to 9973).
const std::array<uint32_t, 1228> &PrimeTable();

// False when n is even or has a factor in the prime table; 2 and the table's own primes pass.
bool PrimeTrialDivision(const TFGInt &n);
// Miller-Rabin with rounds bases drawn at random from the first 1227 table primes.
bool MillerRabin(const TFGInt &n, int rounds);
// Trial division, then Miller-Rabin; numbers below 2 are not prime.
bool IsProbablePrime(const TFGInt &n, int rounds);
// An even n is first made odd by adding 1; the result is the first probable prime greater
// than that odd value (a prime n itself is never returned).
TFGInt NextPrime(const TFGInt &n, int rounds);
