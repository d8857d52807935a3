#include "Base/Database/Serialization/QdxPath.h"

#include "OM/GP/FileName.h"

namespace {

// Non-overlapping occurrences, left to right; what a replacement inserts is
// not searched again.
void replaceAll(OM::GP::WString& text, const OM::GP::WString& what, const OM::GP::WString& with)
{
    std::size_t pos = text.find(what);
    if (pos == OM::GP::WString::npos)
        return;
    OM::GP::WString result;
    result.reserve(text.size() + text.size() / 2);
    std::size_t from = 0;
    while (pos != OM::GP::WString::npos) {
        result.append(text, from, pos - from);
        result.append(with);
        from = pos + what.size();
        pos = text.find(what, from);
    }
    result.append(text, from, OM::GP::WString::npos);
    text.swap(result);
}

bool usesEscapes(int version)
{
    return version == 13 || version == 14;
}

} // namespace

OM::GP::WString convertPath(bool toFile, int version, const OM::GP::WString& path)
{
    static const OM::GP::WString sSlash(u"/");
    static const OM::GP::WString sEscapedSlash(u"//");
    static const OM::GP::WString sEscapedDirSep(u"/:");
    const OM::GP::WChar separator = OM::GP::FileName::DIR_SEPARATOR;
    const OM::GP::WString sDirSep(1, separator);

    if (usesEscapes(version)) {
        OM::GP::WString result(path);
        if (toFile) {
            replaceAll(result, sSlash, sEscapedSlash);
            replaceAll(result, sDirSep, sEscapedDirSep);
        } else {
            replaceAll(result, sEscapedDirSep, sDirSep);
            replaceAll(result, sEscapedSlash, sSlash);
        }
        return result;
    }

    OM::GP::WString result;
    result.reserve(path.size() + path.size() / 4);
    const std::size_t size = path.size();
    for (std::size_t i = 0; i < size; ++i) {
        const OM::GP::WChar unit = path[i];
        if (toFile) {
            if (unit == u'/')
                result.append(sEscapedSlash);
            else
                result.push_back(unit == separator ? u'/' : unit);
        } else if (unit == u'/') {
            if (i + 1 < size && path[i + 1] == u'/') {
                result.push_back(u'/');
                ++i;
            } else {
                result.push_back(separator);
            }
        } else {
            result.push_back(unit);
        }
    }
    return result;
}
