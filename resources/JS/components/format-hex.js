// Texts to bytes and bytes to hexadecimal text, for the scripts of web-application tokens.
var TolvaHex = (function () {
    "use strict";

    // The UTF-8 bytes of a text; a lone surrogate becomes U+FFFD.
    function utf8Bytes(text) {
        var bytes = [];
        for (var i = 0; i < text.length; ++i) {
            var code = text.charCodeAt(i);
            if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
                var low = text.charCodeAt(i + 1);
                if (low >= 0xdc00 && low <= 0xdfff) {
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }
            if (code >= 0xd800 && code <= 0xdfff)
                code = 0xfffd;
            if (code < 0x80) {
                bytes.push(code);
            } else if (code < 0x800) {
                bytes.push(0xc0 | (code >> 6), 0x80 | (code & 0x3f));
            } else if (code < 0x10000) {
                bytes.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 0x3f), 0x80 | (code & 0x3f));
            } else {
                bytes.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 0x3f),
                           0x80 | ((code >> 6) & 0x3f), 0x80 | (code & 0x3f));
            }
        }
        return bytes;
    }

    // Two lower-case hexadecimal digits per byte.
    function fromBytes(bytes) {
        var digits = "0123456789abcdef";
        var text = "";
        for (var i = 0; i < bytes.length; ++i)
            text += digits.charAt(bytes[i] >> 4) + digits.charAt(bytes[i] & 0x0f);
        return text;
    }

    return { utf8Bytes: utf8Bytes, fromBytes: fromBytes };
})();
