#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "link/portnames.h"
#include "tests/support/symlinks.h"

namespace qan::test {
namespace {

namespace fs = std::filesystem;

// A /dev of its own: two devices, and a by-id folder as udev fills it.
class StableNamesTest : public ::testing::Test {
protected:
    StableNamesTest() {
        fs::create_directories(byid);
        for (const char* device : {"ttyUSB1", "ttyS0", "sda"}) std::ofstream(dev / device).put('x');
    }
    ~StableNamesTest() override { fs::remove_all(dev); }

    const fs::path dev = fs::temp_directory_path() / ("qan-dev-" + std::to_string(::getpid()));
    const fs::path byid = dev / "serial" / "by-id";
};

TEST_F(StableNamesTest, EveryLinkToAListedDeviceIsListedWithTheDevicesDescription) {
    SKIP_WITHOUT_SYMLINKS(byid);
    fs::create_directory_symlink("../..", byid / "not-a-port");  // leads to a folder
    fs::create_symlink("../../ttyUSB1", byid / "usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
    fs::create_symlink("../../ttyUSB0", byid / "usb-gone-if00-port0");  // dangling: unplugged
    fs::create_symlink("../../sda", byid / "usb-disk");                 // not a listed port
    std::vector<PortName> ports = {{(dev / "ttyS0").string(), "16550A", ""},
                                   {(dev / "ttyUSB1").string(), "FT232R USB UART", "0403:6001 A10K"}};
    addstablenames(ports, byid);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[2].device, (byid / "usb-FTDI_FT232R_USB_UART_A10K-if00-port0").string());
    EXPECT_EQ(ports[2].description, "FT232R USB UART");
    // The adapter is looked for under the kernel name alone: it counts once.
    EXPECT_EQ(ports[2].adapter, "");
    EXPECT_EQ(ports[1].device, (dev / "ttyUSB1").string());  // the kernel name stays

    // No udev, no adapter ever plugged in: nothing to add, nothing fails.
    std::vector<PortName> none = {{(dev / "ttyS0").string(), "16550A", ""}};
    addstablenames(none, dev / "no-such-folder");
    EXPECT_EQ(none.size(), 1u);
}

// The form is what settings files hold: it has to stay as it is.
TEST(PortNamesTest, AnAdapterIsItsVendorAndProductInHexAndItsSerialNumber) {
    struct Case {
        std::uint16_t vendor, product;
        std::string serial, adapter;
    };
    const Case cases[] = {
        {0x0403, 0x6001, "A10K2B3C", "0403:6001 A10K2B3C"},
        {0x1a86, 0x7523, "", "1a86:7523"},
        {0x0000, 0x00ff, "", "0000:00ff"},
        {0xffff, 0xffff, "7", "ffff:ffff 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(usbadapter(c.vendor, c.product, c.serial), c.adapter);
}

}  // namespace
}  // namespace qan::test
