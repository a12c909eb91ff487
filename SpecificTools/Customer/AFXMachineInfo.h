#pragma once

#include <cstdint>
#include <string_view>

#include "SpecificTools/Model/AFXBaseModelObject.h"

// The machine a customer signed in on, kept as hashes of its hardware UUID and MAC address
// (as KTSystemInfo reports them), never the identifiers themselves. The hash is 64-bit
// FNV-1a of the UTF-8 text, the same in every process and build.
// Thread rule: immutable; shared freely between threads.
class AFXMachineInfo : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXMachineInfo)

public:
    // This machine.
    static pf::Ref<AFXMachineInfo> current();
    static pf::Ref<AFXMachineInfo> makeWithHardwareUUID(std::string_view hardwareUUID, std::string_view MACAddress);
    // Whether the info describes this machine; a missing info does not.
    static bool isCurrentMachine(const pf::Ref<AFXMachineInfo>& machineInfo);

    static std::uint64_t stringHash(std::string_view text);

    std::uint64_t hardwareUUIDHash() const { return hardwareUUIDHash_; }
    std::uint64_t MACAddressHash() const { return MACAddressHash_; }

    std::size_t hash() const override { return static_cast<std::size_t>(hardwareUUIDHash_ ^ MACAddressHash_); }

private:
    AFXMachineInfo() = default;
    std::uint64_t hardwareUUIDHash_ = 0;
    std::uint64_t MACAddressHash_ = 0;
};
