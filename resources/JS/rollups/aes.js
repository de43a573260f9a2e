// The AES block cipher (FIPS-197) in CBC mode with PKCS#7 padding, over arrays of byte values
// (0..255). Keys of 16, 24 or 32 bytes select AES-128, AES-192 or AES-256.
var TolvaAES = (function () {
    "use strict";

    function xtime(a) {
        return ((a << 1) ^ (a & 0x80 ? 0x1b : 0)) & 0xff;
    }

    function rotl8(x, shift) {
        return ((x << shift) | (x >>> (8 - shift))) & 0xff;
    }

    // The substitution box, computed from its definition: the multiplicative inverse in
    // GF(2^8) followed by the affine transformation. p walks the field by powers of 3 while
    // q walks it by powers of 3's inverse, so q is always p's inverse.
    var sbox = new Array(256);
    (function () {
        var p = 1;
        var q = 1;
        do {
            p = p ^ xtime(p);
            q ^= q << 1;
            q ^= q << 2;
            q ^= q << 4;
            q &= 0xff;
            if (q & 0x80)
                q ^= 0x09;
            sbox[p] = q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63;
        } while (p !== 1);
        sbox[0] = 0x63;
    })();

    function expandKey(key) {
        var nk = key.length / 4;
        if (key.length !== 16 && key.length !== 24 && key.length !== 32)
            throw new Error("AES keys are 16, 24 or 32 bytes long");
        var rounds = nk + 6;
        var words = 4 * (rounds + 1);
        var w = key.slice(0);
        var rcon = 1;
        for (var i = nk; i < words; ++i) {
            var t = w.slice(4 * (i - 1), 4 * i);
            if (i % nk === 0) {
                t = [sbox[t[1]] ^ rcon, sbox[t[2]], sbox[t[3]], sbox[t[0]]];
                rcon = xtime(rcon);
            } else if (nk > 6 && i % nk === 4) {
                t = [sbox[t[0]], sbox[t[1]], sbox[t[2]], sbox[t[3]]];
            }
            for (var j = 0; j < 4; ++j)
                w.push(w[4 * (i - nk) + j] ^ t[j]);
        }
        return { rounds: rounds, words: w };
    }

    function addRoundKey(state, schedule, round) {
        for (var i = 0; i < 16; ++i)
            state[i] ^= schedule.words[16 * round + i];
    }

    function subBytesAndShiftRows(state) {
        var old = state.slice(0);
        for (var c = 0; c < 4; ++c) {
            for (var r = 0; r < 4; ++r)
                state[r + 4 * c] = sbox[old[r + 4 * ((c + r) % 4)]];
        }
    }

    function mixColumns(state) {
        for (var c = 0; c < 4; ++c) {
            var a0 = state[4 * c], a1 = state[4 * c + 1];
            var a2 = state[4 * c + 2], a3 = state[4 * c + 3];
            state[4 * c] = xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3;
            state[4 * c + 1] = a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3;
            state[4 * c + 2] = a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3;
            state[4 * c + 3] = xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3);
        }
    }

    function encryptBlock(block, schedule) {
        var state = block.slice(0);
        addRoundKey(state, schedule, 0);
        for (var round = 1; round < schedule.rounds; ++round) {
            subBytesAndShiftRows(state);
            mixColumns(state);
            addRoundKey(state, schedule, round);
        }
        subBytesAndShiftRows(state);
        addRoundKey(state, schedule, schedule.rounds);
        return state;
    }

    // Enciphers the bytes in CBC mode; the result is always a whole number of blocks, the
    // last one carrying the padding.
    function encryptCBC(plain, key, iv) {
        if (iv.length !== 16)
            throw new Error("the initial vector is 16 bytes long");
        var schedule = expandKey(key);
        var pad = 16 - plain.length % 16;
        var data = plain.slice(0);
        for (var p = 0; p < pad; ++p)
            data.push(pad);
        var previous = iv.slice(0);
        var out = [];
        for (var offset = 0; offset < data.length; offset += 16) {
            var block = data.slice(offset, offset + 16);
            for (var i = 0; i < 16; ++i)
                block[i] ^= previous[i];
            previous = encryptBlock(block, schedule);
            out = out.concat(previous);
        }
        return out;
    }

    return { encryptCBC: encryptCBC };
})();
