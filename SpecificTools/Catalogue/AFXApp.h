#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

// Behaviour shared by both twins of a catalogue application (AFXCodedApp, AFXManagedApp);
// values are read by key-value coding, so either twin may be passed, and the versions and
// resources handed back are of the app's own twin kind.
//
// Every choice among versions follows AFXAppVersionCompare, one total order, so it is the
// same whatever order the app's set hands the versions out in.
//
// Thread rule: stateless; the objects passed in follow their own thread rules.

bool AFXIsApp(const pf::Object& object);
// The hash of the identifier: equal apps (equal identifiers) hash equally.
std::size_t AFXAppHash(const pf::Object& app);
// The other object is an app, of either twin, with an equal identifier.
bool AFXAppIsEqual(const pf::Object& app, const pf::Object& other);
// "<base>, identifier = …, bundleID = …, name = …".
std::string AFXAppDescription(std::string_view baseDescription, const pf::Object& app);
// "com.quorix.teaser." followed by the bundle identifier with every "." made "-".
std::string AFXAppTeaserBundleIdentifier(const pf::Object& app);

// The smallest (ascending) or greatest (descending) version; null without versions. Any
// other ordering is a programming error.
pf::Ref<pf::Object> AFXAppFirstVersionInOrder(const pf::Object& app, KTVersionComparator::Ordering ordering);
pf::Ref<pf::Object> AFXAppFirstVersion(const pf::Object& app);
pf::Ref<pf::Object> AFXAppLatestVersion(const pf::Object& app);
// The earliest release of the highest major line (the integer before the first "." of
// uiVersion); a version without a release date counts as released last, and equal dates go
// to the smaller version.
pf::Ref<pf::Object> AFXAppLatestMajorVersion(const pf::Object& app);

// Nil when the system is at least the version's minOSVersion, else the incompatible-version
// error. The system version is KTSystemInfo::OSVersion (the kernel release, "6.1.0").
pf::Ref<pf::Error> AFXVerifyVersionSupport(const pf::Object& app, const pf::Object& version);
pf::Ref<pf::Error> AFXVerifyVersionSupportForOSVersion(const pf::Object& version, std::string_view osVersion);
// The newest version the system supports; null without one, with the newest version's
// support error (none when the app has no versions).
pf::Ref<pf::Object> AFXPickAppVersion(const pf::Object& app, pf::Ref<pf::Error>* error = nullptr);
pf::Ref<pf::Object> AFXPickAppVersionForOSVersion(const pf::Object& app, std::string_view osVersion,
                                                  pf::Ref<pf::Error>* error = nullptr);
// The app's icon resource (kind 7; the smallest identifier when there are several).
pf::Ref<pf::Object> AFXGetAppIconResource(const pf::Object& app);
