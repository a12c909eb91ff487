// Every request of the five catalogues against its declaration: a request codes exactly its
// tier's keys and its declared fields, in the declared order; a new request, response or
// report holds each declared default (so a member's initial value and the default its coding
// assumes cannot drift apart); and the class lists name the declared answer classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppsManagement/AFXAppsManagementRequests.h"
#include "Recommendations/AFXRecommendationsRequests.h"
#include "RemoteConfiguration/AFXRemoteConfigurationRequests.h"
#include "SystemManagement/AFXSystemManagementRequests.h"
#include "UIManagement/AFXUIManagementRequests.h"

namespace {

std::vector<std::string> keysOf(const KTClassReflectionRef& reflection) {
    std::vector<std::string> keys;
    for (const auto& property : reflection->propertyReflections())
        keys.push_back(property->key());
    return keys;
}

template <class Fields>
std::vector<std::string> declaredKeys() {
    std::vector<std::string> keys;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (keys.emplace_back(Fields::template At<I>::key), ...);
    }
    (std::make_index_sequence<Fields::count>{});
    return keys;
}

// Each declared field of a new message holds the default its coding declares.
template <class Message, class Fields>
void expectDeclaredDefaults() {
    const auto message = pf::make<Message>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using Field = typename Fields::template At<I>;
                const pf::Value declared = Field::options().defaultValue;
                if (declared) {
                    EXPECT_EQ(message->valueForKey(std::string(Field::key)), declared)
                        << Message::staticClass().name() << "." << Field::key;
                }
            }(),
            ...);
    }
    (std::make_index_sequence<Fields::count>{});
}

template <class Message>
void expectAnswerDeclared() {
    if constexpr (requires { typename Message::Fields; }) {
        const auto keys = keysOf(Message::reflection());
        for (const auto& key : declaredKeys<typename Message::Fields>())
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
                << Message::staticClass().name() << " does not code " << key;
        expectDeclaredDefaults<Message, typename Message::Fields>();
    }
}

template <class Request>
void expectDeclared() {
    using Declaration = typename Request::Declaration;
    const std::string name = Request::staticClass().name();
    std::vector<std::string> expected = keysOf(Request::TierRequest::reflection());
    for (const auto& key : declaredKeys<typename Declaration::Fields>())
        expected.push_back(key);
    EXPECT_EQ(keysOf(Request::reflection()), expected) << name;
    expectDeclaredDefaults<Request, typename Declaration::Fields>();
    expectAnswerDeclared<typename Declaration::Response>();
    if constexpr (Declaration::kReports)
        expectAnswerDeclared<typename Declaration::Report>();
}

template <class List>
std::size_t expectAllDeclared() {
    std::size_t count = 0;
    List::forEach([&]<class Request>() {
        if constexpr (requires { typename Request::Declaration; }) {
            expectDeclared<Request>();
            ++count;
        }
        const auto info = AFXRequestClassInfo::of<Request>();
        EXPECT_EQ(info.requestClass, &Request::staticClass());
    });
    return count;
}

TEST(AFXManagementDeclarationsTest, EveryRequestCodesExactlyWhatItDeclares) {
    const std::size_t declared = expectAllDeclared<AFXSystemManagementRequests>() +
                                 expectAllDeclared<AFXAppsManagementRequests>() +
                                 expectAllDeclared<AFXUIManagementRequests>() +
                                 expectAllDeclared<AFXRecommendationsRequests>() +
                                 expectAllDeclared<AFXRemoteConfigurationRequests>();
    // All but the two activity requests, whose operation also takes the report stream.
    EXPECT_EQ(declared, 69u);
}

}  // namespace
