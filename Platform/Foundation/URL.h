#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// A URL held as its text, with the RFC 3986 components located once at construction.
// File URLs ("file:///path") carry percent-encoded absolute paths; path() decodes them.
// Immutable value type.
class URL {
public:
    URL() = default;
    // Parses an absolute URL or a relative reference. Refuses empty text, spaces, control
    // characters, bytes outside ASCII and a malformed scheme or port.
    static std::optional<URL> fromString(std::string_view text);
    // A file URL for a path; a relative path is taken relative to the current folder.
    static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

    bool isValid() const { return !text_.empty(); }
    const std::string& absoluteString() const { return text_; }
    std::string_view scheme() const { return part(scheme_); }
    std::string_view host() const { return part(host_); }
    std::optional<int> port() const { return port_ < 0 ? std::nullopt : std::optional<int>(port_); }
    std::string_view user() const { return part(user_); }
    std::string_view encodedPath() const { return part(path_); }
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    bool isFileURL() const;
    // Percent-decoded path; a trailing slash is dropped except for the root.
    std::string path() const;
    bool hasDirectoryPath() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    URL byAppendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL byDeletingLastPathComponent() const;
    URL byAppendingPathExtension(std::string_view extension) const;
    URL byDeletingPathExtension() const;

    bool operator==(const URL& other) const { return text_ == other.text_; }
    std::size_t hash() const;
    std::string description() const { return text_; }

    static std::string percentEncodePath(std::string_view path);
    static std::string percentDecode(std::string_view text);

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t size = 0;
        bool present = false;
    };
    explicit URL(std::string text) : text_(std::move(text)) {}
    bool parse();
    std::string_view part(const Range& range) const {
        return range.present ? std::string_view(text_).substr(range.begin, range.size)
                             : std::string_view();
    }
    URL withPath(std::string_view encodedPath) const;

    std::string text_;
    Range scheme_, user_, host_, path_, query_, fragment_;
    int port_ = -1;
};

}  // namespace pf
