#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// One string table: the key/value texts of a ".strings" file. The text form is
//     /* comment */  // comment
//     "key" = "value";
//     "key";                     (the value is the key)
//     unquoted_token = "value";
// in UTF-8 or in UTF-16 with a byte-order mark; quoted strings take the escapes \n \t \r
// \" \\ \' \0-\777 (octal) and \Uxxxx / \uxxxx. A property-list dictionary of strings
// (XML or binary) is accepted as well. Malformed files are refused with an error giving
// the line, rather than half read.
// Thread rule: immutable once made; share freely.
class StringTable {
public:
    static constexpr std::string_view kErrorDomain = "pf.StringTable";

    static std::optional<StringTable> parse(const Data& data, Ref<Error>* error = nullptr);
    static std::optional<StringTable> readFile(std::string_view path, Ref<Error>* error = nullptr);

    const std::string* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }

private:
    static std::optional<StringTable> parseTable(const Data& data, Ref<Error>* error);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

}  // namespace pf
