#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the desktop client does when started from the command line (the client's window is
// not part of this build; every start does one thing and exits):
//
//   Quorix -silentLaunch              prepare the environment and the agent, then exit (what
//                                     the installer runs; the agent starts on the first
//                                     connection to one of its services)
//   Quorix quorixdiscovery://…        open the store's discovery page the URL names: the
//                                     page is shown as a line on the console ("Opening …")
//   Quorix quorix://restore-system-integrity
//                                     what a program that cannot reach the client's services
//                                     opens: prepare as the silent launch does, then announce
//                                     whether that worked ("com.quorix.did-handle-system-
//                                     integrity-restoration")
//   Quorix --sign-in <e-mail>         sign a customer in at the store (the password is read
//                                     from $QUORIX_PASSWORD, else asked for on the terminal
//                                     with echo off, else read from the first line of the
//                                     standard input); the new customer is announced
//   Quorix --sign-out                 forget the signed-in customer, and announce that
//   Quorix --environment default|<manifest URL>
//                                     work with another deployment of the store (its endpoints
//                                     manifest must be readable), and announce it
//   Quorix --uninstall                remove the client, its agent and the agent's registration
//   Quorix --help                     the usage, on standard output
//
// Exit status: 0 done, 1 failed, 2 not understood.
// Thread rule: run() on the main thread, once.
class AFXDesktopClientCommandLine {
public:
    static int run(const std::vector<std::string>& arguments);

    // "Opening the discovery page of Tidewell Vavorav (app 217, from Installer)" and the like;
    // nullopt for a URL that is no discovery URL. `appName` may be empty when it is unknown.
    static std::optional<std::string> discoveryDescription(const std::string& url, const std::string& appName);
    // The app a discovery URL names (its "app_id"), when it names one.
    static std::optional<std::int64_t> discoveryAppID(const std::string& url);
};
