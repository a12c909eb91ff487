/*
 * Decodes JSON text into platform values by feeding nlohmann's SAX parser into a builder that
 * keeps a stack of open containers. Scalars and closed containers are added to the innermost open
 * container, and the value finished when the stack is empty becomes the result. Depth is checked
 * each time a container opens. One array directly under the top-level object can be handed to a
 * callback member by member instead of being stored. Parse errors and exceptions both end as a nil
 * value plus an error in the decoding domain, with tooDeep choosing the error code.
 */
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Format.h"

namespace {

// Builds values straight from the parser's events, without an intermediate document.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    pf::Value result;
    bool tooDeep = false;
    std::string failure;
    // The members of the array under this key of the top-level object go to `element`.
    std::string_view streamedKey;
    std::function<void(pf::Value&&, std::size_t)> element;
    std::size_t streamedCount = 0;

    bool null() override { return add(pf::Value::null()); }
    bool boolean(bool value) override { return add(pf::Value(value)); }
    bool number_integer(number_integer_t value) override { return add(pf::Value(static_cast<std::int64_t>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(pf::Value(static_cast<std::uint64_t>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(pf::Value(static_cast<double>(value))); }
    bool string(string_t& value) override { return add(pf::Value(std::move(value))); }
    // Returning false stops sax_parse, which then reports failure.
    bool binary(binary_t&) override { return false; }  // JSON text has no binaries

    bool start_object(std::size_t) override { return open(Container{pf::Dictionary(), {}, {}, true, false}); }
    bool key(string_t& value) override {
        // The key waits in the object's container until the next add moves it into the dictionary.
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(pf::Value(std::move(stack_.back().dictionary))); }
    bool start_array(std::size_t) override {
        // stack_.size() == 1 means the only open container is the top-level object. With arrayKey
        // "items", {"items": [..]} streams, but {"x": {"items": [..]}} does not, because its stack
        // holds 2 containers at that point.
        const bool streamed =
            element && stack_.size() == 1 && stack_.back().isObject && stack_.back().key == streamedKey;
        if (streamed) streamedCount = 0;
        // A streamed array's container never receives members, so closing it stores an empty array
        // under the key.
        return open(Container{{}, pf::Array(), {}, false, streamed});
    }
    bool end_array() override { return close(pf::Value(std::move(stack_.back().array))); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& exception) override {
        // Returning false makes sax_parse return false, and the parser's message is kept for the
        // error.
        failure = exception.what();
        return false;
    }

private:
    struct Container {
        pf::Dictionary dictionary;
        pf::Array array;
        std::string key;
        bool isObject;
        bool isStreamed = false;
    };

    bool open(Container container) {
        // With a maximum of 512, opening fails only when 512 containers are already open, so 512
        // nested levels decode and the 513th is rejected.
        if (stack_.size() >= KTJSONDecodingMaximumDepth) {
            tooDeep = true;
            return false;
        }
        stack_.push_back(std::move(container));
        return true;
    }

    bool close(pf::Value value) {
        // The container is popped first so that its value is added to the parent.
        stack_.pop_back();
        return add(std::move(value));
    }

    bool add(pf::Value value) {
        // An empty stack means a finished outermost container or a bare top-level scalar.
        if (stack_.empty()) {
            result = std::move(value);
        } else if (Container& top = stack_.back(); top.isStreamed) {
            // Containers nested inside a streamed member fill their own stack entries and reach
            // `element` only when they close, as whole members.
            element(std::move(value), streamedCount++);
        } else if (top.isObject) {
            top.dictionary.set(pf::Value(std::move(top.key)), std::move(value));
        } else {
            top.array.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Container> stack_;
};

pf::Ref<pf::Error> decodingError(std::int64_t code, const std::string& reason) {
    return pf::Error::make(std::string(KTJSONDecodingErrorDomain), code,
                           pf::format("The data couldn't be read because it isn't in the correct format: %@", reason));
}

}  // namespace

pf::Value KTJSONObjectWithText(std::string_view text, pf::Ref<pf::Error>* error) {
    return KTJSONObjectWithTextStreamingArray(text, {}, nullptr, error);
}

pf::Value KTJSONObjectWithTextStreamingArray(std::string_view text, std::string_view arrayKey,
                                             const std::function<void(pf::Value&&, std::size_t)>& element,
                                             pf::Ref<pf::Error>* error) {
    ValueBuilder builder;
    builder.streamedKey = arrayKey;
    builder.element = element;
    bool parsed = false;
    try {
        // Any exception thrown during parsing, including one from `element`, is caught here and
        // its message kept.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& exception) {
        builder.failure = exception.what();
    }
    if (parsed) return builder.result;
    if (error) {
        *error = builder.tooDeep ? decodingError(KTJSONDecodingErrorTooDeep,
                                                 pf::format("nesting deeper than %lu levels", KTJSONDecodingMaximumDepth))
                                 : decodingError(KTJSONDecodingErrorMalformed, builder.failure);
    }
    return pf::Value();
}
