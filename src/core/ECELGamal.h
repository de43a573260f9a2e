// Decryption of elliptic-curve ElGamal ciphertexts made of encoded points.
#pragma once

#include "core/FGInt.h"

#include <QString>

// cipher is base-256 text: blocks of two encoded points, the masked message point M' and the
// ephemeral point R. Each block gives M = M' - x*R, whose x-coordinate bytes are a count m,
// the plaintext, and m bytes of fill. Returns the plaintexts joined, one character per byte.
// Raises Exception when a block ends after its first point or a point does not decode.
QString ElGamalDecrypt(const QString &cipher, const TFGInt &privateKey, const TFGInt &a,
                       const TFGInt &b, const TFGInt &p);
