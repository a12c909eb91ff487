#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// A URL held as its text, with the RFC 3986 components located once at construction.
// File URLs ("file:///path") carry percent-encoded absolute paths; path() decodes them.
// Immutable value type; copies share the parsed text, so a URL is as small to hold and copy
// as a pointer.
class URL {
public:
    URL() = default;
    // Parses an absolute URL or a relative reference. Refuses empty text, spaces, control
    // characters, bytes outside ASCII and a malformed scheme or port.
    static std::optional<URL> fromString(std::string_view text);
    // A file URL for a path; a relative path is taken relative to the current folder.
    static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

    bool isValid() const { return !absoluteString().empty(); }
    const std::string& absoluteString() const { return parts().text_; }
    std::string_view scheme() const { return part(parts().scheme_); }
    std::string_view host() const { return part(parts().host_); }
    std::optional<int> port() const { return parts().port_ < 0 ? std::nullopt : std::optional<int>(parts().port_); }
    std::string_view user() const { return part(parts().user_); }
    std::string_view encodedPath() const { return part(parts().path_); }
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

    bool operator==(const URL& other) const {
        return parts_ == other.parts_ || absoluteString() == other.absoluteString();
    }
    std::size_t hash() const;
    std::string description() const { return absoluteString(); }

    static std::string percentEncodePath(std::string_view path);
    static std::string percentDecode(std::string_view text);

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t size = 0;
        bool present = false;
    };
    struct Parts {
        std::string text_;
        Range scheme_, user_, host_, path_, query_, fragment_;
        int port_ = -1;

        bool parse();
    };

    // The URL of the text, or nullopt when it does not parse.
    static std::optional<URL> parsed(std::string text);
    // The URL of text this class put together, kept with what parsed of it.
    static URL made(std::string text);
    const Parts& parts() const;
    std::string_view part(const Range& range) const {
        return range.present ? std::string_view(parts().text_).substr(range.begin, range.size)
                             : std::string_view();
    }
    URL withPath(std::string_view encodedPath) const;

    std::shared_ptr<const Parts> parts_;  // nullptr for the empty URL
};

}  // namespace pf
