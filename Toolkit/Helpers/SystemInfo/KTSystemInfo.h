#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Facts about the machine and the operating system: hardware UUID, primary MAC address,
// OS version and build, machine model, CPU brand name and the preferred languages.
// Operations answer "" (never nothing) when a value can't be obtained; the CPU brand
// name always has a value. Hardware UUID, MAC address, OS build and CPU brand name are
// computed once per process, on first use, and then cached (an initial "" stays "").
//
// Linux sources: the machine id (/etc/machine-id, which every user can read) as the
// hardware UUID; for the MAC address the interfaces in /sys/class/net and the default route
// in /proc/net/route (falling back to getifaddrs()); uname(); /proc/sys ("sysctl" names such as kernel.version); the DMI
// product name or the device-tree model; /proc/cpuinfo. The files are read below
// $QUORIX_MACHINE_ROOT (default "/"), so a test can supply its own.
//
// Thread rule: thread-safe; class operations only, never instantiated.
class KTSystemInfo {
public:
    KTSystemInfo() = delete;

    static std::string hardwareUUID();
    static std::string MACAddress();
    static std::string OSVersion();
    static std::string OSBuild();
    static std::string machineModel();
    static std::string CPUFullBrandName();
    // The first `count` preferred language identifiers (all of them when there are no
    // more than `count`).
    static std::vector<std::string> preferredLocales(std::size_t count);

    // --- The computations behind the operations, for tests with made-up sources ----

    // One entry of the interface list: an IPv4 address (family 2) or a link-layer
    // address (family 18) of an interface.
    struct InterfaceAddress {
        static constexpr int kIPv4 = 2;
        static constexpr int kLinkLayer = 18;
        std::string name;
        int family = kIPv4;
        bool up = false;
        std::uint32_t ipv4 = 0;  // in network byte order
        std::vector<std::uint8_t> hardwareAddress;
    };
    // The MAC address of the first interface (numeric-aware, case-insensitive name order)
    // that is up, has an IPv4 address other than 127.0.0.1 and a 6-byte hardware address;
    // loopback ("lo…") interfaces, software interfaces (isVirtualInterfaceName) and aliases
    // ("en0:1" counts as en0) are left out. The fallback where /sys shows no physical one.
    static std::string MACAddressFromInterfaces(const std::vector<InterfaceAddress>& addresses);
    static std::vector<InterfaceAddress> currentInterfaceAddresses();
    // -1, 0 or 1 comparing names case-insensitively, digit runs by their value.
    static int compareInterfaceNames(std::string_view a, std::string_view b);

    // The machine id (32 hexadecimal digits) as an upper-case UUID string; "" when it is
    // not one.
    static std::string hardwareUUIDFromMachineID(const std::optional<std::string>& machineID);

    // A network interface as /sys/class/net shows it.
    struct NetworkInterface {
        std::string name;
        std::string address;    // "aa:bb:cc:dd:ee:ff", or whatever the file held
        bool hasDevice = false; // backed by a device (…/device exists): not a software interface
    };
    // The MAC address that identifies the machine, which must not change when a container
    // runtime or a VPN adds interfaces: the default route's interface when it is a physical
    // one, else the first physical interface in name order; a physical interface has a
    // device and a name no software interface uses (docker0, br-…, virbr…, veth…, tun…, …)
    // and a 6-byte address other than 00:00:00:00:00:00. "" when there is none.
    static std::string MACAddressForIdentity(const std::vector<NetworkInterface>& interfaces,
                                             const std::optional<std::string>& defaultRouteInterface);
    // Whether an interface name is one that software interfaces use.
    static bool isVirtualInterfaceName(std::string_view name);
    // The interfaces of /sys/class/net and the default route's interface from
    // /proc/net/route (the up route to 0.0.0.0/0 with the lowest metric), below the
    // machine root.
    static std::vector<NetworkInterface> currentNetworkInterfaces();
    static std::optional<std::string> defaultRouteInterface();
    // "major.minor.patch" from a kernel release such as "6.1.0-18-amd64"; missing parts
    // are 0.
    static std::string OSVersionFromRelease(std::string_view release);
    // With CPU type 7 (x86) the brand string, or "Intel" without one; otherwise
    // "Unknown (type = %d, subtype = %d)" with -1 for what is unknown.
    static std::string CPUBrandName(std::optional<int> type, std::optional<int> subtype,
                                    const std::optional<std::string>& brand);
    // Reads a sysctl value by name ("kernel.version" is /proc/sys/kernel/version): kind 2
    // is a 32-bit integer printed with "%d", kind 4 a 64-bit integer printed with "%lld",
    // anything else text. nullopt on any failure.
    static std::optional<std::string> sysctlValue(std::string_view name, int kind);
};
