/*
 * Unit tests for KTSystemInfo. The pure computations get hand-built interface lists, names,
 * machine ids, kernel releases and CPU data. A sandboxed fixture writes fake machine files to
 * check the sysctl reader, the cached operations and the preferred locales. Table-driven cases
 * carry a label that EXPECT_EQ prints on failure. Only one test calls the cached operations,
 * because their first answers last for the whole process, and it writes the machine files before
 * its first call.
 */
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "Platform/System/Tests/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using Entry = KTSystemInfo::InterfaceAddress;

Entry ipv4(std::string name, const char* address, bool up = true) {
    Entry entry;
    entry.name = std::move(name);
    entry.family = Entry::kIPv4;
    entry.up = up;
    inet_pton(AF_INET, address, &entry.ipv4);
    return entry;
}

// Builds a link-layer entry whose hardware address is `length` bytes of 0xa0 ending in `last`. For
// example, link("en0", 0x01) formats as a0:a0:a0:a0:a0:01, and a length other than 6 exercises the
// 6-byte rule.
Entry link(std::string name, std::uint8_t last, std::size_t length = 6) {
    Entry entry;
    entry.name = std::move(name);
    entry.family = Entry::kLinkLayer;
    entry.hardwareAddress.assign(length, 0xa0);
    entry.hardwareAddress.back() = last;
    return entry;
}

TEST(KTSystemInfoTest, MACAddressFromInterfaceLists) {
    struct Case {
        const char* what;
        std::vector<Entry> list;
        std::string expected;
    };
    // Thirty-two up interfaces, x10 to x41, with addresses but no link-layer entry, so none of
    // them can answer; the en0 pair after them would answer if it were examined.
    std::vector<Entry> many;
    for (int i = 0; i < 32; ++i) many.push_back(ipv4("x" + std::to_string(i + 10), "10.0.1.1"));  // no MACs
    many.push_back(ipv4("en0", "10.0.0.1"));  // the 33rd interface: beyond the 32 kept
    many.push_back(link("en0", 0x01));
    // Entries are paired only by name. In "an alias counts once" the answer is en1 because en0 is
    // down and en0:1 is not a candidate of its own. In "an alias alone" the alias's address stands
    // in for en0, so en0's MAC is the answer. In "an address of 0" the answer is "" even though
    // en1 after it qualifies.
    const Case cases[] = {
        {"en0 before en1", {ipv4("en1", "10.0.0.2"), ipv4("en0", "10.0.0.1"), link("en1", 0x11), link("en0", 0x01)},
         "a0:a0:a0:a0:a0:01"},
        {"en2 before en10", {ipv4("en10", "10.0.0.3"), ipv4("en2", "10.0.0.2"), link("en10", 0x10), link("en2", 0x02)},
         "a0:a0:a0:a0:a0:02"},
        {"case-insensitive", {ipv4("EN3", "10.0.0.3"), ipv4("en2", "10.0.0.2"), link("EN3", 0x03), link("en2", 0x02)},
         "a0:a0:a0:a0:a0:02"},
        {"an alias counts once", {ipv4("en0", "10.0.0.1", false), ipv4("en0:1", "10.0.0.9"), ipv4("en1", "10.0.0.2"),
          link("en0", 0x01), link("en1", 0x11)},
         "a0:a0:a0:a0:a0:11"},
        {"an alias alone names its interface", {ipv4("en0:1", "10.0.0.9"), link("en0", 0x01)}, "a0:a0:a0:a0:a0:01"},
        {"only loopback", {ipv4("lo", "127.0.0.1"), link("lo", 0x00)}, ""},
        {"127.0.0.1 elsewhere", {ipv4("dummy0", "127.0.0.1"), link("dummy0", 0x05)}, ""},
        {"lo-named interfaces", {ipv4("lo1", "10.1.1.1"), link("lo1", 0x05), ipv4("eth9", "10.0.0.9"), link("eth9", 0x09)},
         "a0:a0:a0:a0:a0:09"},
        {"down interfaces", {ipv4("en0", "10.0.0.1", false), link("en0", 0x01)}, ""},
        {"hardware addresses of another length",
         {ipv4("ib0", "10.0.0.1"), link("ib0", 0x01, 20), ipv4("en5", "10.0.0.5"), link("en5", 0x05)},
         "a0:a0:a0:a0:a0:05"},
        {"no hardware address", {ipv4("tun0", "10.8.0.1")}, ""},
        {"an address of 0 ends the list", {ipv4("en0", "0.0.0.0"), ipv4("en1", "10.0.0.2"), link("en1", 0x11)}, ""},
        {"at most 32 interfaces", many, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(KTSystemInfo::MACAddressFromInterfaces(c.list), c.expected) << c.what;
}

TEST(KTSystemInfoTest, InterfaceNameOrder) {
    // Each pair is checked both ways, so the order must be antisymmetric. en2 precedes en10
    // because digit runs compare by value, en01 equals en1, eth0 follows en0 since 't' > 'n', and
    // a name that is a prefix of another comes first.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"en0", "en1", -1}, {"en2", "en10", -1}, {"en10", "en9", 1}, {"EN1", "en1", 0},
        {"en01", "en1", 0}, {"eth0", "en0", 1}, {"en", "en0", -1},   {"wlan0", "WLAN00", 0},
    };
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(KTSystemInfo::compareInterfaceNames(a, b), order) << a << " vs " << b;
        EXPECT_EQ(KTSystemInfo::compareInterfaceNames(b, a), -order) << b << " vs " << a;
    }
}

TEST(KTSystemInfoTest, HardwareUUIDFromTheMachineID) {
    using O = std::optional<std::string>;
    // A 32-digit id is split 8-4-4-4-12 and upper-cased. Too few digits, a non-hex 'g' or no id at
    // all give "" rather than a partial UUID.
    const std::pair<O, std::string> cases[] = {
        {"0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"0123456789abcdef", ""},
        {"0123456789abcdef0123456789abcdeg", ""},
        {std::nullopt, ""},
    };
    for (const auto& [machine, expected] : cases) {
        EXPECT_EQ(KTSystemInfo::hardwareUUIDFromMachineID(machine), expected) << machine.value_or("-");
    }
}

TEST(KTSystemInfoTest, TheIdentityMACComesFromAPhysicalInterfaceWhateverSoftwareAdds) {
    using I = KTSystemInfo::NetworkInterface;
    const I eth0{"eth0", "52:54:00:12:34:56", true};
    const I enp3s0{"enp3s0", "3C:7C:3F:00:00:01", true};
    const I wlan0{"wlan0", "a4:c3:f0:00:00:02", true};
    const I lo{"lo", "00:00:00:00:00:00", false};
    // Interfaces that a container runtime or VPN adds: none has a device, and the two tunnels have
    // no address.
    const std::vector<I> runtime = {
        {"docker0", "02:42:ac:11:00:01", false}, {"br-1f2e3d", "02:42:0a:00:00:01", false},
        {"virbr0", "52:54:00:aa:bb:cc", false},  {"veth9a8b7c", "16:2c:11:22:33:44", false},
        {"tun0", "", false},                     {"wg0", "", false},
    };
    // Puts the software interfaces ahead of the given ones, so list position alone cannot decide
    // the answer.
    auto with = [&](std::vector<I> list) {
        list.insert(list.begin(), runtime.begin(), runtime.end());
        return list;
    };
    // With no default route, name order puts enp3s0 before eth0 ('n' < 't') and wlan0, and the
    // expected MAC is the lower-cased form of "3C:7C:3F:00:00:01". virbr1 has a device, but its
    // name marks it as software, so a route through it is ignored and eth0, first by name,
    // answers.
    const struct {
        const char* what;
        std::vector<I> interfaces;
        std::optional<std::string> defaultRoute;
        std::string expected;
    } cases[] = {
        {"the default route's interface", {lo, eth0, wlan0}, "wlan0", "a4:c3:f0:00:00:02"},
        {"container runtimes and VPNs change nothing", with({lo, eth0, wlan0}), "wlan0", "a4:c3:f0:00:00:02"},
        {"a default route through a software interface", with({lo, eth0, wlan0}), "wg0", "52:54:00:12:34:56"},
        {"a default route through a bridge named like hardware", {lo, eth0, {"virbr1", "52:54:00:00:00:09", true}},
         "virbr1", "52:54:00:12:34:56"},
        {"no default route: the first physical interface", with({wlan0, enp3s0, eth0}), std::nullopt, "3c:7c:3f:00:00:01"},
        {"no physical interface at all", with({lo}), std::nullopt, ""},
        {"a physical interface without an address", {{"eth1", "00:00:00:00:00:00", true}, {"eth2", "garbage", true}},
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTSystemInfo::MACAddressForIdentity(c.interfaces, c.defaultRoute), c.expected) << c.what;
    }
}

TEST(KTSystemInfoTest, OSVersionAndCPUBrandFormats) {
    // Only the leading digits-and-dots part counts: "6.18.44-fc-v1607" stops at '-', "4.19.0+"
    // stops at '+', missing parts become 0, and text without a leading number gives 0.0.0.
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"6.18.44-fc-v1607", "6.18.44"}, {"5.10", "5.10.0"},
        {"4.19.0+", "4.19.0"},       {"3", "3.0.0"},                  {"", "0.0.0"}, {"abc", "0.0.0"},
    };
    for (const auto& [release, version] : releases) EXPECT_EQ(KTSystemInfo::OSVersionFromRelease(release), version) << release;

    // Type 7 answers with the brand when there is one and "Intel" otherwise. Any other type, even
    // with a brand, prints the numbers, and an unknown type or subtype shows as -1.
    EXPECT_EQ(KTSystemInfo::CPUBrandName(7, std::nullopt, "Intel(R) Xeon(R) Processor"), "Intel(R) Xeon(R) Processor");
    EXPECT_EQ(KTSystemInfo::CPUBrandName(7, 8, std::nullopt), "Intel");
    EXPECT_EQ(KTSystemInfo::CPUBrandName(16777228, 2, "Apple M1"), "Unknown (type = 16777228, subtype = 2)");
    EXPECT_EQ(KTSystemInfo::CPUBrandName(std::nullopt, std::nullopt, std::nullopt), "Unknown (type = -1, subtype = -1)");
}

class KTSystemInfoMachineTest : public pf::test::SandboxedTest {
protected:
    // Writes `text` to `relative` below the sandbox's machine/ directory, creating parent
    // directories first. The paths mirror the real ones below /, such as proc/sys/kernel/version.
    void put(const std::string& relative, const std::string& text) {
        const fs::path path = sandbox.path("machine/" + relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

TEST_F(KTSystemInfoMachineTest, SysctlValuesByKind) {
    put("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC\n");
    put("proc/sys/kernel/pid_max", "4194304\n");
    put("proc/sys/fs/file-max", "9223372036854775807\n");
    // Kind 1 is text, returned without its trailing newline. Kind 2 takes 4194304, kind 4 takes
    // the 64-bit maximum, and text read as kind 4 fails. A missing file, a name starting with dots
    // and the empty name all give nullopt.
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.version", 1), "#1 SMP PREEMPT_DYNAMIC");
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.pid_max", 2), "4194304");
    EXPECT_EQ(KTSystemInfo::sysctlValue("fs.file-max", 2), std::nullopt);  // too large for 32 bits
    EXPECT_EQ(KTSystemInfo::sysctlValue("fs.file-max", 4), "9223372036854775807");
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.version", 4), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("kernel.missing", 1), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("..kernel.version", 1), std::nullopt);
    EXPECT_EQ(KTSystemInfo::sysctlValue("", 1), std::nullopt);
}

// The only test that calls the cached operations: they read this sandbox's machine files
// on first use and keep those answers for the rest of the process.
TEST_F(KTSystemInfoMachineTest, OperationsReadTheMachineOnceAndCacheWhatIsCached) {
    put("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8048-b4c04f564433\n");  // root-only: not used
    put("sys/class/dmi/id/product_name", "Standard PC (Q35)\n");
    put("sys/class/net/docker0/address", "02:42:ac:11:00:01\n");
    put("sys/class/net/eth0/address", "52:54:00:12:34:56\n");
    put("sys/class/net/eth0/device/vendor", "0x1af4\n");
    put("sys/class/net/wlan0/address", "a4:c3:f0:00:00:02\n");
    put("sys/class/net/wlan0/device/vendor", "0x8086\n");
    // The first three rows are up routes with destination 0, with metrics 0 for docker0, 600 for
    // wlan0 and 100 for eth0. The last row has a nonzero destination, so it is no default route.
    put("proc/net/route",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "docker0\t00000000\t010011AC\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    // The hardware UUID is expected to come from this machine id, not from the DMI product_uuid
    // written above.
    put("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    put("proc/sys/kernel/version", "#42 SMP Test\n");
    put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n");

    // Eight threads make the first call at the same time, and each must get the machine id
    // formatted as a UUID.
    std::vector<std::string> uuids(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < uuids.size(); ++i) threads.emplace_back([&, i] { uuids[i] = KTSystemInfo::hardwareUUID(); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& uuid : uuids) EXPECT_EQ(uuid, "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(KTSystemInfo::OSBuild(), "#42 SMP Test");
    EXPECT_EQ(KTSystemInfo::machineModel(), "Standard PC (Q35)");
    const std::string brand = KTSystemInfo::CPUFullBrandName();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(brand, "Test CPU @ 3.00GHz");
#else
    EXPECT_TRUE(brand.starts_with("Unknown (type = ")) << brand;
#endif

    EXPECT_EQ(KTSystemInfo::defaultRouteInterface(), "docker0");  // the table's lowest metric
    EXPECT_EQ(KTSystemInfo::MACAddress(), "52:54:00:12:34:56");   // docker0 is no identity: eth0 is
    // Removing the sys tree and rewriting kernel.version after the first calls separates the
    // cached operations, which keep their answers, from machineModel. machineModel reads again and
    // now finds neither a DMI nor a device-tree file.
    fs::remove_all(sandbox.path("machine/sys"));
    put("proc/sys/kernel/version", "#43 changed\n");
    EXPECT_EQ(KTSystemInfo::hardwareUUID(), "01234567-89AB-CDEF-0123-456789ABCDEF");  // cached
    EXPECT_EQ(KTSystemInfo::OSBuild(), "#42 SMP Test");                              // cached
    EXPECT_EQ(KTSystemInfo::CPUFullBrandName(), brand);                              // cached
    EXPECT_EQ(KTSystemInfo::machineModel(), "");                                      // not cached
    // The model text here is 23 characters including a trailing NUL byte, and the expected answer
    // has the NUL stripped.
    put("proc/device-tree/model", std::string("Raspberry Pi 4 Model B\0", 23));
    EXPECT_EQ(KTSystemInfo::machineModel(), "Raspberry Pi 4 Model B");

    EXPECT_EQ(KTSystemInfo::MACAddress(), "52:54:00:12:34:56");  // cached
    // OSVersion comes from uname(), which no sandbox file feeds, so only its major.minor.patch
    // shape is checked.
    EXPECT_TRUE(std::regex_match(KTSystemInfo::OSVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST_F(KTSystemInfoMachineTest, PreferredLocalesTakeTheFirstN) {
    // setenv changes LANGUAGE for the whole process. de_DE comes back as de-DE, and a count of 0
    // gives an empty list.
    setenv("LANGUAGE", "de_DE:fr:en", 1);
    EXPECT_EQ(KTSystemInfo::preferredLocales(2), (std::vector<std::string>{"de-DE", "fr"}));
    EXPECT_EQ(KTSystemInfo::preferredLocales(10), (std::vector<std::string>{"de-DE", "fr", "en"}));
    EXPECT_EQ(KTSystemInfo::preferredLocales(0), std::vector<std::string>{});
}

}  // namespace
