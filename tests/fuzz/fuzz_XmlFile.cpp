// Settings files as anyone may have edited them: parsing never crashes, and what is written
// from a parsed tree parses again to the same tree.
#include "core/Exception.h"
#include "core/XmlFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool Same(const TXmlElement &a, const TXmlElement &b)
{
    if (a.Name() != b.Name() || a.ChildCount() != b.ChildCount())
        return false;
    for (int i = 0; i < a.ChildCount(); ++i) {
        if (!Same(*a.Child(i), *b.Child(i)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    std::unique_ptr<TXmlElement> root;
    try {
        root = ParseXml(bytes);
    } catch (const Exception &) {
        return 0;
    }
    // Texts may change where they held characters XML cannot carry; the shape may not.
    try {
        const std::unique_ptr<TXmlElement> again = ParseXml(WriteXml(*root));
        if (!Same(*root, *again))
            std::abort();
    } catch (const Exception &) {
        std::abort();
    }
    return 0;
}
