/*
 * Parses URL text once into begin/size ranges over that text, kept in a Parts object that copies
 * share, so component accessors return views without copying. fromString rejects disallowed
 * characters and text that fails to parse, whereas made keeps text this class assembled even when
 * parse fails. Path edits work on the encoded path: they build a new path string, splice it
 * between the text before and after the old path range, and parse the result again. Encoding
 * escapes each byte outside an allowed path set as two upper-case hex digits; decoding turns only
 * well-formed escapes back into bytes.
 */
#include "Platform/Foundation/URL.h"

#include <unistd.h>

#include <cctype>
#include <functional>
#include <vector>

namespace pf {
namespace {

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool isAllowedURLChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    return c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' &&
           c != '|' && c != '}';
}

bool isUnreservedPathChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
           c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
           c == '@';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    // When getcwd fails, for example on a folder name longer than the buffer, the root folder is
    // used.
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
    // The buffer starts as 4096 null bytes, so it is cut at the terminator getcwd wrote.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        // Each byte must be printable ASCII outside the excluded punctuation; a single space or
        // non-ASCII byte rejects the whole text.
        if (!isAllowedURLChar(c) && c != '%') return std::nullopt;
    }
    return parsed(std::string(text));
}

std::optional<URL> URL::parsed(std::string text) {
    auto parts = std::make_shared<Parts>();
    parts->text_ = std::move(text);
    if (!parts->parse()) return std::nullopt;
    URL url;
    url.parts_ = std::move(parts);
    return url;
}

URL URL::made(std::string text) {
    auto parts = std::make_shared<Parts>();
    parts->text_ = std::move(text);
    // parse's result is ignored: the text is kept as is, with whatever ranges parse had set before
    // it stopped.
    parts->parse();
    URL url;
    url.parts_ = std::move(parts);
    return url;
}

const URL::Parts& URL::parts() const {
    static const Parts empty;
    // A default URL has no Parts, so accessors read this static empty one and return empty views
    // and an absent port.
    return parts_ ? *parts_ : empty;
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
    // A path starting with '/' is used as is; otherwise "a.txt" with current folder "/home"
    // becomes "/home/a.txt".
    std::string absolute = (!path.empty() && path.front() == '/')
                               ? std::string(path)
                               : currentDirectory() + "/" + std::string(path);
    // An empty relative path still yields the current folder plus "/", so back() always has a
    // character.
    if (isDirectory && absolute.back() != '/') absolute.push_back('/');
    return made("file://" + percentEncodePath(absolute));
}

bool URL::Parts::parse() {
    std::string_view t = text_;
    std::size_t pos = 0;
    // scheme ":" — only when the first character is a letter and a ':' precedes any '/?#'
    std::size_t colon = t.find(':');
    std::size_t delimiter = t.find_first_of("/?#");
    // When any condition fails, the colon stays in the path: "1a:b" parses with no scheme and path
    // "1a:b".
    if (colon != std::string_view::npos && colon > 0 && colon < delimiter &&
        std::isalpha(static_cast<unsigned char>(t[0]))) {
        for (std::size_t i = 0; i < colon; ++i) {
            if (!isSchemeChar(t[i])) return false;
        }
        scheme_ = {0, colon, true};
        pos = colon + 1;
    }
    if (t.substr(pos, 2) == "//") {
        pos += 2;
        std::size_t end = t.find_first_of("/?#", pos);
        if (end == std::string_view::npos) end = t.size();
        std::string_view authority = t.substr(pos, end - pos);
        // The last '@' ends the user part, so an earlier '@' stays inside the user.
        std::size_t at = authority.rfind('@');
        std::size_t hostBegin = pos;
        if (at != std::string_view::npos) {
            user_ = {pos, at, true};
            hostBegin = pos + at + 1;
        }
        std::string_view hostPort = t.substr(hostBegin, end - hostBegin);
        std::size_t portColon = std::string_view::npos;
        // A bracketed host keeps its inner colons; after ']' only a ':' starting the port may
        // follow, otherwise parsing fails.
        if (!hostPort.empty() && hostPort.front() == '[') {
            std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos) return false;
            if (close + 1 < hostPort.size()) {
                if (hostPort[close + 1] != ':') return false;
                portColon = close + 1;
            }
        } else {
            // Without brackets the last colon splits host from port: "h:8080" gives host "h" and
            // port 8080.
            portColon = hostPort.rfind(':');
        }
        std::size_t hostSize = portColon == std::string_view::npos ? hostPort.size() : portColon;
        host_ = {hostBegin, hostSize, true};
        // A colon with nothing after it, as in "h:", gives host "h" and leaves the port absent
        // (-1).
        if (portColon != std::string_view::npos && portColon + 1 < hostPort.size()) {
            int port = 0;
            for (char c : hostPort.substr(portColon + 1)) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return false;
                port = port * 10 + (c - '0');
                // Checked after every digit, so the value cannot overflow; "65536" fails on its
                // final digit.
                if (port > 65535) return false;
            }
            port_ = port;
        }
        pos = end;
    }
    std::size_t pathEnd = t.find_first_of("?#", pos);
    if (pathEnd == std::string_view::npos) pathEnd = t.size();
    path_ = {pos, pathEnd - pos, true};
    pos = pathEnd;
    if (pos < t.size() && t[pos] == '?') {
        std::size_t end = t.find('#', pos);
        if (end == std::string_view::npos) end = t.size();
        // Starts after the '?', so a bare "?" gives a present but empty query, which differs from
        // having no query.
        query_ = {pos + 1, end - pos - 1, true};
        pos = end;
    }
    if (pos < t.size() && t[pos] == '#') fragment_ = {pos + 1, t.size() - pos - 1, true};
    return true;
}

std::optional<std::string_view> URL::query() const {
    if (!parts().query_.present) return std::nullopt;
    return part(parts().query_);
}

std::optional<std::string_view> URL::fragment() const {
    if (!parts().fragment_.present) return std::nullopt;
    return part(parts().fragment_);
}

bool URL::isFileURL() const {
    std::string_view s = scheme();
    // OR-ing 0x20 folds ASCII upper-case letters to lower-case, so "FILE" and "File" both match.
    return s.size() == 4 && (s[0] | 0x20) == 'f' && (s[1] | 0x20) == 'i' && (s[2] | 0x20) == 'l' &&
           (s[3] | 0x20) == 'e';
}

std::string URL::path() const {
    std::string decoded = percentDecode(encodedPath());
    // The size check keeps the root "/" intact, while "/a/b/" becomes "/a/b".
    if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

bool URL::hasDirectoryPath() const {
    std::string_view p = encodedPath();
    return !p.empty() && p.back() == '/';
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    // The root is its own last component; otherwise it is the text after the last '/', or the
    // whole path when there is none.
    if (p == "/") return p;
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    // No extension for a leading dot (".profile") or a trailing one ("a."); "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

URL URL::withPath(std::string_view encodedPath) const {
    const Parts& own = parts();
    std::string text;
    text.reserve(own.text_.size() + encodedPath.size());
    // Text before the old path, then the new path, then everything after the old path range, such
    // as query and fragment; the result is parsed again.
    text.append(own.text_, 0, own.path_.begin);
    text.append(encodedPath);
    text.append(own.text_, own.path_.begin + own.path_.size, std::string::npos);
    return made(std::move(text));
}

URL URL::byAppendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string p(encodedPath());
    // A separator is added unless the path already ends in one: appending "b" to "/a" gives
    // "/a/b".
    if (p.empty() || p.back() != '/') p.push_back('/');
    p += percentEncodePath(component);
    if (isDirectory && p.back() != '/') p.push_back('/');
    return withPath(p);
}

URL URL::byDeletingLastPathComponent() const {
    std::string p(encodedPath());
    // One trailing slash is ignored, then everything through the previous '/' is kept: "/a/b/" and
    // "/a/b" both give "/a/", while a path with no '/' becomes empty.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return withPath("");
    return withPath(std::string_view(p).substr(0, slash + 1));
}

URL URL::byAppendingPathExtension(std::string_view extension) const {
    std::string p(encodedPath());
    // A folder gets the extension before its trailing slash: "/a/" plus "txt" becomes "/a.txt/".
    bool directory = p.size() > 1 && p.back() == '/';
    if (directory) p.pop_back();
    p += "." + percentEncodePath(extension);
    if (directory) p.push_back('/');
    return withPath(p);
}

URL URL::byDeletingPathExtension() const {
    // The extension is found in the decoded path, as pathExtension() finds it, and cut
    // from the encoded one where its dot was written (perhaps as "%2E"), so that
    // encodings of any form and stray '%' signs keep their places.
    const std::string_view encoded = encodedPath();
    std::string decoded;
    std::vector<std::size_t> origins;  // where each decoded byte starts in `encoded`
    decoded.reserve(encoded.size());
    origins.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Recorded once per decoded byte, so origins[k] is where decoded byte k starts; the '.'
        // decoded from "%2E" maps to the offset of its '%'.
        origins.push_back(i);
        if (encoded[i] == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
            hexValue(encoded[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(encoded[i + 1]) << 4 | hexValue(encoded[i + 2])));
            i += 2;
        } else {
            decoded.push_back(encoded[i]);
        }
    }
    std::size_t end = decoded.size();
    if (end > 1 && decoded[end - 1] == '/') --end;  // a folder keeps its trailing slash
    const std::string_view name = std::string_view(decoded).substr(0, end);
    const std::size_t slash = name.rfind('/');
    const std::size_t nameBegin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // Unchanged when there is no dot, when the dot starts the last name, as in a hidden file, or
    // when it ends that name.
    if (dot == std::string_view::npos || dot <= nameBegin || dot + 1 >= end) return *this;
    std::string path(encoded.substr(0, origins[dot]));
    // A trailing slash set aside at end is kept, so "/a.txt/" becomes "/a/"; otherwise everything
    // from the dot to the end is dropped.
    path.append(encoded.substr(end < decoded.size() ? origins[end] : encoded.size()));
    return withPath(path);
}

std::size_t URL::hash() const {
    // Hashes the full text, matching operator==, which compares texts.
    return std::hash<std::string>{}(absoluteString());
}

std::string URL::percentEncodePath(std::string_view path) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (isUnreservedPathChar(c)) {
            out.push_back(c);
        } else {
            auto u = static_cast<unsigned char>(c);
            out.push_back('%');
            // High nibble first, then low, in upper-case: a space (0x20) becomes "%20".
            out.push_back(kDigits[u >> 4]);
            out.push_back(kDigits[u & 0xf]);
        }
    }
    return out;
}

std::string URL::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only '%' followed by two hex digits is decoded; "%zz" and a '%' near the end stay as
        // written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace pf
