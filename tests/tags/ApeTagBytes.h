// APE tag bytes for the tag tests: items, header or footer, a whole tag.
#pragma once

#include <cstdint>
#include <string>

#include "base/ByteOrder.h"

namespace qvtest {

inline std::string ApeItem(const std::string& key, const std::string& value) {
    std::string s;
    qv::AppendUInt32LE(s, static_cast<uint32_t>(value.size()));
    qv::AppendUInt32LE(s, 0);
    return s + key + std::string(1, '\0') + value;
}

inline std::string ApeHeaderOrFooter(uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
    std::string s = "APETAGEX";
    qv::AppendUInt32LE(s, version);
    qv::AppendUInt32LE(s, size);
    qv::AppendUInt32LE(s, count);
    qv::AppendUInt32LE(s, flags);
    return s + std::string(8, '\0');
}

// An APE tag from items; version 1000 tags have no header.
inline std::string ApeTag(const std::string& items, uint32_t count, bool withHeader, uint32_t version = 2000) {
    const uint32_t size = static_cast<uint32_t>(items.size() + 32);
    std::string tag;
    if (withHeader) tag += ApeHeaderOrFooter(version, size, count, 0xA0000000u);
    return tag + items + ApeHeaderOrFooter(version, size, count, withHeader ? 0x80000000u : 0);
}

} // namespace qvtest
