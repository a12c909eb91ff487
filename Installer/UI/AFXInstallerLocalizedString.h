#pragma once

#include <QString>

#include <string>
#include <string_view>

// Texts of the installer's window: looked up by key in the "Localizable" string table of
// the installer's bundle (AFXInstallerResources::bundle(), the main bundle unless tests
// chose another), with an empty default value (a key the table lacks reads as the key).
// Thread rule: main thread only, like AFXInstallerResources.

QString AFXInstallerLocalizedString(std::string_view key);
// The text of `key` used as a format with one "%@" argument.
QString AFXInstallerLocalizedFormat(std::string_view key, std::string_view argument);
