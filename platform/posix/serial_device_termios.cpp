/*
 * Translates between LineSettings and the kernel's termios2 flags. Writing starts from the
 * terminal's current state, replaces framing, mode and rate in that copy, and hands it to the
 * driver in one call. It then reads the state back, because the driver may settle on another rate
 * than the one asked for.
 */
#include "platform/posix/serial_device_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

// Checks all three values before touching *pTio, so a refused setting leaves it unchanged. 7 data
// bits, even parity and two stop bits give CS7 | PARENB | CSTOPB.
bool SetFraming(termios2* pTio, const LineSettings& settings) {
    tcflag_t size = 0;
    switch (settings.byteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    tcflag_t parity = 0;
    switch (settings.parity) {
        case kNoParity:
            break;
        case kOddParity:
            parity = PARENB | PARODD;
            break;
        case kEvenParity:
            parity = PARENB;
            break;
        default:
            return false;
    }
    tcflag_t stop = 0;
    switch (settings.stopBits) {
        case kOneStopBit:
            break;
        case kTwoStopBits:
            stop = CSTOPB;
            break;
        default:
            return false;
    }
    // CSIZE is a field of several bits, so the old size must be cleared first: CS7 ORed onto CS8
    // would still read as CS8.
    pTio->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    pTio->c_cflag |= size | parity | stop;
    return true;
}

void SetRawMode(termios2* pTio) {
    pTio->c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    pTio->c_oflag &= ~OPOST;
    pTio->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    pTio->c_cflag &= ~CRTSCTS;
    pTio->c_cflag |= CLOCAL | CREAD | HUPCL;
    pTio->c_cc[VMIN] = 0;
    pTio->c_cc[VTIME] = 0;
}

void SetRate(termios2* pTio, std::uint32_t rate) {
    // Output and input rates have separate code fields, the input one shifted by IBSHIFT. Both
    // must hold BOTHER for the numbers in c_ospeed and c_ispeed to count.
    pTio->c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    pTio->c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    pTio->c_ospeed = rate;
    pTio->c_ispeed = rate;
}

std::uint8_t ByteSize(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

}  // namespace

DeviceError ReadTermiosSettings(int fd, LineSettings* pSettings) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return DeviceError::LastSystemError("ioctl TCGETS2");
    }
    pSettings->dwBaudRate = tio.c_ospeed;
    pSettings->byteSize = ByteSize(tio.c_cflag);
    // PARODD has a meaning only while PARENB is set, so PARENB is tested first.
    pSettings->parity = (tio.c_cflag & PARENB) == 0   ? kNoParity
                        : (tio.c_cflag & PARODD) != 0 ? kOddParity
                                                      : kEvenParity;
    pSettings->stopBits = (tio.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
    return DeviceError::Success();
}

DeviceError WriteTermiosSettings(int fd, const LineSettings& settings) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return DeviceError::LastSystemError("ioctl TCGETS2");
    }
    // Refused here, before TCSETS2, so the terminal keeps its settings.
    if (settings.dwBaudRate == 0 || !SetFraming(&tio, settings)) {
        return kErrorInvalidParameter;
    }
    SetRawMode(&tio);
    SetRate(&tio, settings.dwBaudRate);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return DeviceError::LastSystemError("ioctl TCSETS2");
    }
    // TCSETS2 can succeed with an adjusted rate. For 115200 the rate read back may differ by at
    // most 2304, since 2304 * 50 = 115200.
    termios2 actual{};
    if (ioctl(fd, TCGETS2, &actual) != 0) {
        return DeviceError::LastSystemError("ioctl TCGETS2");
    }
    // The driver took another rate than asked: the rate is refused as the system refuses an
    // argument it cannot use.
    return RateCloseEnough(actual.c_ospeed, settings.dwBaudRate)
               ? DeviceError::Success()
               : DeviceError::Named(kErrorInvalidParameter, EINVAL, "ioctl TCSETS2");
}
