/*
 * Restores the system error carried by a caught program exception as the thread's last error.
 */
#include "base/Exceptions.h"

#include <windows.h>

namespace qv {

void KeepSystemError(const std::exception& caught) {
    const auto* ours = dynamic_cast<const Exception*>(&caught);
    if (ours && ours->SystemError() != 0) ::SetLastError(ours->SystemError());
}

} // namespace qv
