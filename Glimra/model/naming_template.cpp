/*
 * Collects the wanted parts of a file name in a fixed order and joins them at the end, so that a
 * part left out leaves no stray separator.
 */
#include "Glimra/model/naming_template.h"

#include <vector>

namespace glimra::model {
namespace {

// A part of a file name: no path separators and no control characters.
std::string fileNamePart(std::string_view text) {
    std::string part;
    part.reserve(text.size());
    for (const char c : replacingPathSeparators(text)) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast above matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, fall below 0x20 and be dropped.
        if (byte >= 0x20 && byte != 0x7F)
            part += c;
    }
    return part;
}

}  // namespace

std::string replacingPathSeparators(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '/' || c == ':')
            c = '-';
    }
    return result;
}

std::string generateBaseName(const NamingTemplate& naming, const std::optional<std::string>& projectName,
                             VideoQuality quality, const Instant& now) {
    std::vector<std::string> parts;
    if (std::string prefix = fileNamePart(naming.prefix); !prefix.empty())
        parts.push_back(std::move(prefix));
    if (naming.includeProject && projectName && !projectName->empty()) {
        std::string name = fileNamePart(*projectName);
        // Done for the project name alone, the prefix keeps its spaces. "My Film: 2" arrives as
        // "My Film- 2" and becomes "My-Film--2".
        for (char& c : name) {
            if (c == ' ')
                c = '-';
        }
        // Tested again after filtering: a name made up of control characters is empty by now.
        if (!name.empty())
            parts.push_back(std::move(name));
    }
    if (naming.includeDate)
        parts.push_back(now.localDateString());
    if (naming.includeTime)
        parts.push_back(now.localTimeString());
    if (naming.includeQuality)
        parts.push_back(std::string(enumToString(quality)));

    std::string base;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            base += naming.separator;
        base += parts[i];
    }
    return base;
}

}  // namespace glimra::model
