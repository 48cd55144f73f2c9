#include "serial/serial_port.h"

const RateEntry g_rateTable[kRateCount] = {
    {110, 110},     {300, 300},     {600, 600},       {1200, 1200},     {2400, 2400},
    {4800, 4800},   {9600, 9600},   {14400, 14400},   {19200, 19200},   {38400, 38400},
    {56000, 56000}, {57600, 57600}, {115200, 115200}, {128000, 128000}, {256000, 256000},
};

// Both lookups test every row but the last, which is what each returns when no earlier row
// stops it.
std::uint32_t LookupRate(long nRequested) {
    int row = 0;
    while (row < kRateCount - 1 && g_rateTable[row].nRate < nRequested) {
        ++row;
    }
    return g_rateTable[row].dwBaudRate;
}

std::int32_t RateToValue(std::uint32_t dwBaudRate) {
    int row = 0;
    while (row < kRateCount - 1 && g_rateTable[row].dwBaudRate != dwBaudRate) {
        ++row;
    }
    return g_rateTable[row].nRate;
}
