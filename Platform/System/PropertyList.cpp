/*
 * Converts between Value trees and property-list documents, binary or XML, through libplist, and
 * reads and writes such documents as files. Before libplist sees the raw bytes, parse vets them: a
 * binary document's object table is walked to bound nesting depth, the element count with every
 * reference followed, and NULs in strings; an XML document's tags are counted. toValue then walks
 * the libplist tree recursively under the same depth limit. Writing goes the other way: toNode
 * builds a libplist tree from a Value, carrying a path such as "a.b[2]" for error messages, and
 * libplist serialises it. Every public entry runs inside guarded, and a `problem` string set deep
 * inside becomes the text of the reported error.
 */
#include "Platform/System/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// libplist counts dates in seconds since 2001-01-01 as a 32-bit number plus microseconds.
constexpr double kReferenceDate = Date::kReferenceDateOffset;
// Documents nest only so deep; deeper input is hostile (and would exhaust the stack).
constexpr int kMaximumDepth = 512;
// Documents hold only so many elements once every reference of a binary document is
// followed (libplist copies a referenced object at each reference, so a few hundred bytes
// can otherwise stand for billions of nodes).
constexpr std::uint64_t kMaximumNodes = std::uint64_t{1} << 20;

// Node owns a libplist tree through its root; plist_free releases the root together with
// everything beneath it.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

Ref<Error> plistError(PropertyList::ErrorCode code, std::string description) {
    return Error::make(std::string(PropertyList::kErrorDomain), code, std::move(description));
}

// Runs one public operation so that nothing thrown inside (running out of memory, above
// all) leaves it: the operation fails with an error instead.
template <class Result, class Operation>
Result guarded(Ref<Error>* error, PropertyList::ErrorCode code, Result failed, Operation&& operation) {
    // The operation reports its own failures; only exceptions are turned into an error here, and
    // only when the caller asked for one.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        if (error) *error = plistError(code, "The property list couldn't be handled: out of memory.");
    } catch (const std::exception& exception) {
        if (error) *error = plistError(code, std::string("The property list couldn't be handled: ") + exception.what());
    }
    return failed;
}

// Declared ahead because toValue and the container helpers call each other.
std::optional<Value> toValue(plist_t node, int depth, std::string& problem);

// Converts children at depth + 1. The first child that fails ends the whole conversion with its
// own `problem` already set.
std::optional<Value> arrayToValue(plist_t node, int depth, std::string& problem) {
    Array array;
    const uint32_t count = plist_array_get_size(node);
    array.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto item = toValue(plist_array_get_item(node, i), depth + 1, problem);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
    }
    return Value(std::move(array));
}

std::optional<Value> dictionaryToValue(plist_t node, int depth, std::string& problem) {
    Dictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    // The iterator and each key (next line in the loop) are memory handed over by libplist and
    // released with std::free, also on the early returns.
    const std::unique_ptr<void, void (*)(void*)> ownedIterator(iterator, std::free);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // A null key marks the end of the entries.
        if (!key) break;
        const std::unique_ptr<char, void (*)(void*)> ownedKey(key, std::free);
        auto value = toValue(item, depth + 1, problem);
        if (!value) return std::nullopt;
        dictionary.set(Value(std::string(key)), std::move(*value));
    }
    return Value(std::move(dictionary));
}

std::optional<Value> toValue(plist_t node, int depth, std::string& problem) {
    // The top level is depth 0, so containers nested up to 512 deep are accepted.
    if (depth > kMaximumDepth) {
        problem = "the document nests too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            // The cast restores the signed numbers numberToNode stores as unsigned bits: -1 is
            // written as 18446744073709551615 and read back as -1.
            return Value(static_cast<std::int64_t>(number));
        }
        case PLIST_UID: {
            uint64_t number = 0;
            plist_get_uid_val(node, &number);
            return Value(number);
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The length, not a terminating NUL, bounds the copy; a null pointer becomes an empty
            // string.
            return Value(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return Value(Data(bytes, bytes ? length : 0));
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // libplist truncates toward zero and drops the fraction's sign before 2001.
            const double fraction = std::abs(microseconds) / 1e6;
            return Value(Date(kReferenceDate + seconds + (seconds < 0 ? -fraction : fraction)));
        }
        case PLIST_ARRAY: return arrayToValue(node, depth, problem);
        case PLIST_DICT: return dictionaryToValue(node, depth, problem);
        // Node kinds not handled above make the whole document fail rather than being skipped.
        default: problem = "the document holds an element of unknown kind"; return std::nullopt;
    }
}

plist_t toNode(const Value& value, const std::string& path, std::string& problem);

plist_t numberToNode(const Number& number, const std::string& path, std::string& problem) {
    switch (number.kind()) {
        case Number::Kind::Bool: return plist_new_bool(number.boolValue() ? 1 : 0);
        // A negative int64 is stored as its two's-complement bits; toValue's cast turns it back.
        case Number::Kind::Int: return plist_new_uint(static_cast<uint64_t>(number.int64Value()));
        case Number::Kind::UInt:
            // Values above int64 max are refused because toValue reads every integer back as
            // int64: 2^63 would return as the most negative int64.
            if (number.uint64Value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                problem = format("the integer at %@ is too large", path);
                return nullptr;
            }
            return plist_new_uint(number.uint64Value());
        case Number::Kind::Double: return plist_new_real(number.doubleValue());
    }
    return nullptr;
}

// Splits the time since 2001 into floor seconds and a microsecond part in [0, 1e6). For example,
// 10.9999996 rounds to 1e6 microseconds, which carries into (11, 0), and -2.5 becomes (-3,
// 500000).
plist_t dateToNode(const Date& date, const std::string& path, std::string& problem) {
    const double sinceReference = date.timeIntervalSince1970() - kReferenceDate;
    double seconds = std::floor(sinceReference);
    double microseconds = std::round((sinceReference - seconds) * 1e6);
    if (microseconds >= 1e6) {
        seconds += 1;
        microseconds -= 1e6;
    }
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // along with values outside int32. Infinities fall outside the range.
    if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max())) {
        problem = format("the date at %@ is out of range", path);
        return nullptr;
    }
    return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds));
}

// The parent is held in a Node, so a child that fails frees the part built so far. Paths grow as
// "path[index]" for array items and "path.key" for entries; a top-level key has no leading dot. In
// {"a": [1, x]}, the second item's path is "a[1]".
plist_t collectionToNode(const Value& value, const std::string& path, std::string& problem) {
    if (const Array* array = value.array()) {
        Node node(plist_new_array());
        std::size_t index = 0;
        for (const Value& item : *array) {
            plist_t child = toNode(item, format("%@[%lu]", path, index++), problem);
            if (!child) return nullptr;
            plist_array_append_item(node.get(), child);
        }
        return node.release();
    }
    // toNode sends only arrays and dictionaries here, so anything other than an array is a
    // dictionary.
    Node node(plist_new_dict());
    for (const auto& [key, item] : *value.dictionary()) {
        // Keys must be strings; the message shows the key that is not.
        if (!key.string()) {
            problem = format("the dictionary at %@ has a key that is not a string (%@)", path, key);
            return nullptr;
        }
        plist_t child = toNode(item, path.empty() ? *key.string() : path + "." + *key.string(), problem);
        if (!child) return nullptr;
        plist_dict_set_item(node.get(), key.string()->c_str(), child);
    }
    return node.release();
}

plist_t toNode(const Value& value, const std::string& path, std::string& problem) {
    // `place` only names the spot in messages. Collections get the raw path so nested paths don't
    // start with "the top level".
    const std::string& place = path.empty() ? std::string("the top level") : path;
    switch (value.kind()) {
        case Value::Kind::Number: return numberToNode(*value.number(), place, problem);
        case Value::Kind::String:
            // plist_new_string takes a C string, which would end at the first NUL, so such strings
            // are refused instead of being cut short.
            if (value.string()->find('\0') != std::string::npos) {
                problem = format("the string at %@ contains a NUL character", place);
                return nullptr;
            }
            return plist_new_string(value.string()->c_str());
        // Data is passed with an explicit size, so zero bytes in it are kept.
        case Value::Kind::Data: return plist_new_data(reinterpret_cast<const char*>(value.data()->bytes()), value.data()->size());
        case Value::Kind::Date: return dateToNode(*value.date(), place, problem);
        case Value::Kind::Array:
        case Value::Kind::Dictionary: return collectionToNode(value, path, problem);
        // Any other kind of Value has no property-list form.
        default:
            problem = format("the value at %@ is not a property-list value (%@)", place, value);
            return nullptr;
    }
}

// Reads `size` bytes, most significant first: {0x01, 0x2C} gives 300. Callers pass sizes of at
// most 8.
std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// The object table of a binary document, read just far enough to vet it before libplist
// parses it. libplist stops the program (a failed assertion) on a dictionary key holding a
// NUL character and overflows the stack on deeply nested containers; documents with
// either are refused. Structural damage is left for libplist to reject.
class BinaryObjectTable {
public:
    // Needs room for an 8-byte header and the 32-byte trailer. The trailer holds the offset and
    // reference sizes at bytes 6 and 7, then the object count, top object and table offset as
    // 8-byte numbers. Input that doesn't fit leaves count_ at 0, so both checks then pass it on.
    BinaryObjectTable(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {
        if (size < 8 + 32) return;
        const std::uint8_t* trailer = bytes + size - 32;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        top_ = readBigEndian(trailer + 16, 8);
        tableStart_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ == 0 || offsetSize_ > 8 || referenceSize_ == 0 || referenceSize_ > 8 || tableStart_ >= size - 32)
            return;
        // The count is capped at the offsets that fit between the table and the trailer, so every
        // index below count_ reads its offset inside the buffer. Size 100, table at 50 and 2-byte
        // offsets allow (100 - 32 - 50) / 2 = 9.
        count_ = std::min(readBigEndian(trailer + 8, 8), (size - 32 - tableStart_) / offsetSize_);
    }

    // Scans every object in the table, reachable or not. Kind 0x50 is read in one-byte units and
    // kind 0x60 in two-byte units. A unit whose bytes are all zero counts as a NUL.
    bool hasStringWithNUL() const {
        for (std::uint64_t i = 0; i < count_; ++i) {
            Header header;
            if (!readHeader(i, header) || (header.kind != 0x50 && header.kind != 0x60)) continue;
            const std::uint64_t unit = header.kind == 0x60 ? 2 : 1;
            // Dividing instead of multiplying keeps a huge declared length from overflowing;
            // strings that don't fit in the buffer are skipped.
            if (header.length > (size_ - header.start) / unit) continue;
            for (std::uint64_t at = header.start; at < header.start + header.length * unit; at += unit) {
                if (bytes_[at] == 0 && (unit == 1 || bytes_[at + 1] == 0)) return true;
            }
        }
        return false;
    }

    // Whether containers nest deeper than `depthLimit` below the top object (or refer
    // to themselves), or the document stands for more than `nodeLimit` elements once
    // every reference is followed (dictionary keys included). Both are remembered per
    // object, so shared children cost once.
    bool exceeds(std::uint32_t depthLimit, std::uint64_t nodeLimit) const {
        // Without a usable top object there is nothing to walk; libplist judges such a document.
        if (top_ >= count_) return false;
        // The walk uses its own stack, so vetting a deeply nested document can't exhaust the call
        // stack. `depth` is an object's height below it, and `nodes` is its element count
        // including itself.
        std::vector<std::uint32_t> depth(count_, 0);
        std::vector<std::uint64_t> nodes(count_, 1);
        std::vector<std::uint8_t> state(count_, 0);  // 0 new, 1 open, 2 done
        struct Frame {
            std::uint64_t object;
            std::vector<std::uint64_t> children;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        stack.push_back({top_, childrenOf(top_)});
        state[top_] = 1;
        while (!stack.empty()) {
            // The open objects are exactly the stack, so its height is the current nesting.
            if (stack.size() > depthLimit) return true;
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const std::uint64_t child = frame.children[frame.next++];
                // References outside the table are skipped. Finished children are not walked
                // again; their stored results are used when the parent finishes.
                if (child >= count_ || state[child] == 2) continue;
                // A child that is still open is one of its own ancestors.
                if (state[child] == 1) return true;  // refers to itself
                state[child] = 1;
                stack.push_back({child, childrenOf(child)});
                continue;
            }
            // Runs once all children are finished. A child referenced twice counts twice, as
            // libplist would copy it twice: a dictionary with two entries pointing at one leaf
            // totals 1 + 4 = 5, keys included. Clamping at nodeLimit + 1 keeps the sum from
            // overflowing.
            std::uint32_t deepest = 0;
            std::uint64_t total = 1;
            for (std::uint64_t child : frame.children) {
                if (child >= count_) continue;
                deepest = std::max(deepest, depth[child] + 1);
                total = std::min(total + nodes[child], nodeLimit + 1);
            }
            if (deepest > depthLimit || total > nodeLimit) return true;
            depth[frame.object] = deepest;
            nodes[frame.object] = total;
            state[frame.object] = 2;
            stack.pop_back();
        }
        return false;
    }

private:
    struct Header {
        std::uint8_t kind = 0;
        std::uint64_t length = 0;
        std::uint64_t start = 0;
    };

    // Bits 4–7 of the marker give the kind and bits 0–3 the length. From kind 0x40 up, a length
    // nibble of 0xF means an integer object follows: its low nibble is the log2 of its byte size.
    // For example, 0x5F 0x11 0x01 0x2C gives length 300, with the contents starting 4 bytes after
    // the marker.
    bool readHeader(std::uint64_t index, Header& header) const {
        const std::uint64_t offset = readBigEndian(bytes_ + tableStart_ + index * offsetSize_, offsetSize_);
        if (offset >= size_) return false;
        const std::uint8_t marker = bytes_[offset];
        header.kind = marker & 0xF0;
        header.length = marker & 0x0F;
        header.start = offset + 1;
        if (header.length == 0x0F && header.kind >= 0x40) {
            if (header.start >= size_ || (bytes_[header.start] & 0xF0) != 0x10) return false;
            const std::size_t lengthSize = std::size_t{1} << (bytes_[header.start] & 0x0F);
            if (lengthSize > 8 || header.start + 1 + lengthSize > size_) return false;
            header.length = readBigEndian(bytes_ + header.start + 1, lengthSize);
            header.start += 1 + lengthSize;
        }
        return true;
    }

    // Only kinds 0xA0, 0xC0 and 0xD0 have children. 0xD0 lists its key references and then its
    // value references, so it holds twice its length. A list that doesn't fit in the buffer yields
    // no children.
    std::vector<std::uint64_t> childrenOf(std::uint64_t index) const {
        Header header;
        if (!readHeader(index, header) || (header.kind != 0xA0 && header.kind != 0xC0 && header.kind != 0xD0)) return {};
        const std::uint64_t references = header.kind == 0xD0 ? header.length * 2 : header.length;
        if (references > (size_ - header.start) / referenceSize_) return {};
        std::vector<std::uint64_t> children(references);
        for (std::uint64_t i = 0; i < references; ++i)
            children[i] = readBigEndian(bytes_ + header.start + i * referenceSize_, referenceSize_);
        return children;
    }

    // The bytes are borrowed from the caller's Data, which must outlive the table.
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t offsetSize_ = 0, referenceSize_ = 0;
    std::uint64_t count_ = 0, top_ = 0, tableStart_ = 0;
};

// An upper bound of the elements of an XML document: its start and empty-element tags.
std::uint64_t xmlElementBound(std::string_view text) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[at + 1]))) ++count;
    }
    return count;
}

// Returns an empty Node when the bytes are refused. `problem` is changed only for the limits; a
// document libplist rejects, or one refused for a NUL in a string, keeps the caller's default
// message.
Node parse(const Data& data, std::string& problem) {
    plist_t root = nullptr;
    // libplist takes a 32-bit length, so larger input is not handed to it.
    if (data.size() > std::numeric_limits<uint32_t>::max()) return Node();
    const auto* bytes = reinterpret_cast<const char*>(data.bytes());
    const auto size = static_cast<uint32_t>(data.size());
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        const BinaryObjectTable table(data.bytes(), data.size());
        if (table.exceeds(kMaximumDepth, kMaximumNodes)) {
            problem = "the document nests too deeply or holds too many elements";
            return Node();
        }
        if (!table.hasStringWithNUL()) plist_from_bin(bytes, size, &root);
    }
    else if (size > 0) {
        if (xmlElementBound(data.stringView()) > kMaximumNodes) {
            problem = "the document holds too many elements";
            return Node();
        }
        // The XML reader wants a NUL-terminated buffer it may read up to.
        std::string text(data.stringView());
        plist_from_xml(text.c_str(), size, &root);
    }
    return Node(root);
}

}  // namespace

std::optional<Value> PropertyList::fromData(const Data& data, Ref<Error>* error, Format* format) {
    return guarded<std::optional<Value>>(error, ReadCorrupt, std::nullopt, [&]() -> std::optional<Value> {
        // The default message covers every failure that neither parse nor toValue describes.
        std::string problem = "the data is not a property list";
        Node root = parse(data, problem);
        std::optional<Value> value;
        if (root) value = toValue(root.get(), 0, problem);
        if (!value) {
            if (error) *error = plistError(ReadCorrupt, "The property list couldn't be read: " + problem + ".");
            return std::nullopt;
        }
        // The same signature test that parse uses to pick the reader. The format is reported only
        // on success.
        if (format) *format = data.stringView().starts_with("bplist00") ? Format::Binary : Format::XML;
        return value;
    });
}

std::optional<Data> PropertyList::toData(const Value& value, Format format, Ref<Error>* error) {
    return guarded<std::optional<Data>>(error, InvalidValue, std::nullopt, [&]() -> std::optional<Data> {
        std::string problem;
        // toNode runs every check isValidPropertyList runs, so a value that passes there also gets
        // this far here.
        Node root(toNode(value, "", problem));
        if (!root) {
            if (error) *error = plistError(InvalidValue, "The property list couldn't be written: " + problem + ".");
            return std::nullopt;
        }
        char* bytes = nullptr;
        uint32_t length = 0;
        if (format == Format::Binary) {
            plist_to_bin(root.get(), &bytes, &length);
        } else {
            plist_to_xml(root.get(), &bytes, &length);
        }
        // libplist hands back a buffer it allocated. It is released with std::free when the lambda
        // returns.
        const std::unique_ptr<char, void (*)(void*)> owned(bytes, std::free);
        return Data(owned.get(), length);
    });
}

bool PropertyList::isValidPropertyList(const Value& value, Ref<Error>* error) {
    // Builds the whole tree and drops it; the checks and the messages are the same as toData's.
    return guarded<bool>(error, InvalidValue, false, [&]() -> bool {
        std::string problem;
        Node root(toNode(value, "", problem));
        if (root) return true;
        if (error) *error = plistError(InvalidValue, "The property list couldn't be written: " + problem + ".");
        return false;
    });
}

namespace {

// The bytes of the regular file at `path`. Anything else is refused at once: a FIFO put
// where a document belongs would otherwise block the reader until a writer came, and a
// device could feed it without end. Opening does not block (O_NONBLOCK), and the type is
// checked on the opened descriptor, so a swap after the check cannot slip one in.
std::optional<Data> readDocumentFile(std::string_view path, Ref<Error>* error) {
    // Files past 1 GiB are refused with EFBIG, checked before each chunk is appended.
    constexpr std::size_t kMaximumSize = std::size_t{1} << 30;
    const std::string file(path);
    // Closes the descriptor on every return path.
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } const descriptor{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int fd = descriptor.fd;
    if (fd < 0) {
        reportPOSIXError(error, errno, "Couldn't open", path);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't open", path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder reports EISDIR; any other non-regular type reports EINVAL.
        reportPOSIXError(error, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "Couldn't read (not a regular file)", path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            reportPOSIXError(error, errno, "Couldn't read", path);
            return std::nullopt;
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > kMaximumSize) {
            reportPOSIXError(error, EFBIG, "Couldn't read", path);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return Data(std::move(bytes));
}

}  // namespace

// File errors from readDocumentFile pass through unchanged. A parse error is rebuilt with the same
// domain and code, and with the file path added to its user info.
std::optional<Value> PropertyList::readFile(std::string_view path, Ref<Error>* error, Format* format) {
    return guarded<std::optional<Value>>(error, ReadCorrupt, std::nullopt, [&]() -> std::optional<Value> {
        auto data = readDocumentFile(path, error);
        if (!data) return std::nullopt;
        Ref<Error> parseError;
        auto value = fromData(*data, &parseError, format);
        if (!value && error) {
            Dictionary userInfo = parseError->userInfo();
            userInfo.set(Value(ErrorKey::FilePath), Value(path));
            *error = Error::make(parseError->domain(), parseError->code(), std::move(userInfo));
        }
        return value;
    });
}

// toData reports conversion problems itself; the bytes then go to writeFileAtomically with `mode`,
// and its result is returned.
bool PropertyList::writeFile(const Value& value, std::string_view path, Format format, Ref<Error>* error,
                             unsigned mode) {
    return guarded<bool>(error, InvalidValue, false, [&]() -> bool {
        auto data = toData(value, format, error);
        return data && writeFileAtomically(path, *data, error, mode);
    });
}

}  // namespace pf
