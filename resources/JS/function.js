// The token of web-application links: the text enciphered with AES in CBC mode under the key
// and the initial vector (each taken as its UTF-8 bytes), padded as PKCS#7, written as
// lower-case hexadecimal text. The web sites that receive it decode it with the same pair.
function encrypt(text, key, iv) {
    return TolvaHex.fromBytes(TolvaAES.encryptCBC(TolvaHex.utf8Bytes(String(text)),
                                                  TolvaHex.utf8Bytes(String(key)),
                                                  TolvaHex.utf8Bytes(String(iv))));
}
