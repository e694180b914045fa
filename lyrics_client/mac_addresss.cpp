/*
 * Lists the adapters' hardware addresses through the platform's GetAdaptersInfo and formats each
 * as dash-separated hex bytes. It can then pick the first six-byte address as plain digits.
 */
#include "lyrics_client/mac_addresss.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>

#include "lyrics_client/QVDcrypt2.h"

namespace qv {

namespace {
constexpr size_t MacTextLength = 17;  // six bytes: "XX-" five times, then "XX"
constexpr int MaxSizeQueries = 4;     // the list may grow between the calls
}

void FormatMacAddress(const unsigned char* bytes, size_t count, std::string& text) {
    text.clear();
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) text += '-';
        text += HexDigits(bytes + i, 1);
    }
}

int GetMacAddresses(std::vector<std::string>& list) {
    // Ask for the size first, then fetch; retry when it grew meanwhile.
    ULONG size = 0;
    // The call with no buffer only reports the size needed; any other answer, or a size of zero,
    // means nothing can be listed, and 0 is returned.
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return 0;
    std::unique_ptr<unsigned char[]> buffer;
    DWORD rc = ERROR_BUFFER_OVERFLOW;
    // Each overflow writes the larger size into size, so the next pass allocates enough; after
    // four overflows rc is still ERROR_BUFFER_OVERFLOW and 0 is returned.
    for (int i = 0; i < MaxSizeQueries && rc == ERROR_BUFFER_OVERFLOW; ++i) {
        buffer.reset(new unsigned char[size]);
        rc = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    }
    if (rc != ERROR_SUCCESS) return 0;

    int count = 0;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.get()); a; a = a->Next) {
        size_t length = a->AddressLength;
        // The clamp keeps the formatting within the Address array's MAX_ADAPTER_ADDRESS_LENGTH
        // bytes.
        if (length > MAX_ADAPTER_ADDRESS_LENGTH) length = MAX_ADAPTER_ADDRESS_LENGTH;
        std::string text;
        FormatMacAddress(a->Address, length, text);
        list.push_back(text);
        ++count;
    }
    return count;
}

std::string FirstMacAddress(const std::vector<std::string>& list) {
    for (const std::string& text : list) {
        if (text.size() != MacTextLength) continue;
        std::string digits;
        // The digit pairs sit at positions 0, 3, 6, 9, 12 and 15, so "00-1A-2B-3C-4D-5E" gives
        // "001A2B3C4D5E"; the length check alone decides which entry is taken.
        for (size_t i = 0; i < MacTextLength; i += 3) digits += text.substr(i, 2);
        return digits;
    }
    return {};
}

} // namespace qv
