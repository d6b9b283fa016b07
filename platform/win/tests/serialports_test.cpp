// "COMn" to a device path: the registry stand-in first, then /dev/ttyS<n-1>.
#include "platform/win/errors.h"
#include "platform/win/serialports.h"
#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SerialPorts, NamesMapToTtySUnlessTheRegistrySaysOtherwise)
{
    // These checks need a registry without values for the ports, so they come before the key is
    // filled. The number drops by one, COM12 giving ttyS11.
    EXPECT_EQ(serialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath("com12"), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath("\\\\.\\COM3"), "/dev/ttyS2");
    for (const char* bad : {"", "COM", "COM0", "COMX", "COM1 ", "LPT1", "COM999", "/dev/ttyS0", "COM1/../x"})
        EXPECT_EQ(serialDevicePath(bad), "") << bad;
    EXPECT_EQ(serialDevicePath(nullptr), "");

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char path[] = "/dev/pts/7";
    // sizeof counts the closing zero, as REG_SZ data should: 10 characters make 11 bytes.
    ASSERT_EQ(RegSetValueExA(key, "COM3", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(serialDevicePath("com3"), "/dev/pts/7");
    // The leading zero still finds the value "COM3", so the lookup goes by the port number and not
    // by the text given.
    EXPECT_EQ(serialDevicePath("\\\\.\\COM03"), "/dev/pts/7");
    EXPECT_EQ(serialDevicePath("COM4"), "/dev/ttyS3");
}
