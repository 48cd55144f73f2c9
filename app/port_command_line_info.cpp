/*
 * Sorts each argument by its value alone: "9600" sets the speed, "2" the port, and text without
 * digits sets port "0".
 */
#include "app/port_command_line_info.h"

#include <string>

#include "base/lenient_number.h"

void CPortCommandLineInfo::ParseParam(const char* pszParam, bool /*bFlag*/, bool /*bLast*/) {
    constexpr int kFirstSpeed = 10;  // port numbers are single digits
    const std::int32_t value = ReadLeadingNumber(pszParam);
    if (value < kFirstSpeed) {
        m_strPort = std::to_string(value);
    } else {
        m_strSpeed = std::to_string(value);
    }
}
