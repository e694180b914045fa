/*
 * Tests the MAC address helpers. FormatMacAddress writes the first n bytes as uppercase hex pairs
 * joined by hyphens and replaces the string's old text. FirstMacAddress picks the first entry of
 * exactly six bytes and strips its hyphens. GetMacAddresses returns the size of the list it fills.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lyrics_client/mac_addresss.h"

namespace qv {
namespace {

TEST(MacAddress, Format) {
    const unsigned char six[] = {0x00, 0x1a, 0x2B, 0xc3, 0xFF, 0x09};
    std::string text = "old";
    FormatMacAddress(six, 6, text);
    EXPECT_EQ(text, "00-1A-2B-C3-FF-09");
    FormatMacAddress(six, 1, text);
    EXPECT_EQ(text, "00");
    FormatMacAddress(six, 0, text);
    EXPECT_EQ(text, "");
}

TEST(MacAddress, FirstSixByteAddressIsChosen) {
    EXPECT_EQ(FirstMacAddress({"00-1A-2B-C3-FF-09", "11-22-33-44-55-66"}), "001A2BC3FF09");
    // An adapter with another address length is passed over.
    EXPECT_EQ(FirstMacAddress({"", "00-00-00-00-00-00-00-E0", "AA-BB-CC-DD-EE-FF"}), "AABBCCDDEEFF");
    EXPECT_EQ(FirstMacAddress({}), "");
    EXPECT_EQ(FirstMacAddress({"01-02"}), "");
}

TEST(MacAddress, PlatformListIsWellFormed) {
    std::vector<std::string> list;
    const int count = GetMacAddresses(list);
    EXPECT_EQ(count, static_cast<int>(list.size()));
    for (const std::string& text : list) {
        // n bytes written as hyphen-joined pairs take 3n-1 characters. So eight bytes give 23, and
        // any non-empty entry has size 2 modulo 3.
        EXPECT_LE(text.size(), 23u) << text;  // at most eight bytes
        if (!text.empty()) {
            EXPECT_EQ(text.size() % 3, 2u) << text;
        }
    }
}

} // namespace
} // namespace qv
