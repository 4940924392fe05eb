// Graphics tier: the graphics adapter's vendor and device class, classified
// from its description text, which the engine picks a quality level by.
#pragma once

#include <cstdint>

// Vendors: 0 none, 1 AMD, 2 NVIDIA, 3 ARM, 4 Imagination, 5 Intel,
// 6 Vivante, 7 Qualcomm, 8 Apple. Device classes: 1..56 the known mobile
// parts, 57 low-end, 58 medium and 64 high-end standard, 59..63 the known
// high-end parts, 0 none.
enum : int32_t {
    eGpuClass_None = 0,
    eGpuClass_LowEndStandard = 57,
    eGpuClass_MediumStandard = 58,
    eGpuClass_HighEndStandard = 64,
};

// The known parts first (the longest name found anywhere in the text),
// then the Intel HD, NVIDIA GeForce and AMD Radeon model numbers. Stores and
// returns the class; the vendor is stored only while none is known. Called
// by the render layer when it creates its device.
int32_t ClassifyGpuFromDescription(const char* description);
// The current vendor's name, "UnknownVendor" for none.
// Specified with no engine user named.
const char* GetVendorName();
// The current class's name: the first known part of that class, else its range.
const char* GetDeviceClassName();

namespace GraphicsTier {

// Test double's entry: the engine never calls this; tests read the vendor a description or an adapter set.
int32_t GetVendor();
int32_t GetDeviceClass();
// The render layer's vendor from the adapter's PCI id, and its fallback class.
void SetVendor(int32_t vendor);
void SetDeviceClass(int32_t deviceClass);

}  // namespace GraphicsTier
