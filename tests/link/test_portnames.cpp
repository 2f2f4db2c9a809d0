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
    std::vector<PortName> ports = {{(dev / "ttyS0").string(), "16550A"},
                                   {(dev / "ttyUSB1").string(), "FT232R USB UART"}};
    addstablenames(ports, byid);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[2].device, (byid / "usb-FTDI_FT232R_USB_UART_A10K-if00-port0").string());
    EXPECT_EQ(ports[2].description, "FT232R USB UART");
    EXPECT_EQ(ports[1].device, (dev / "ttyUSB1").string());  // the kernel name stays

    // No udev, no adapter ever plugged in: nothing to add, nothing fails.
    std::vector<PortName> none = {{(dev / "ttyS0").string(), "16550A"}};
    addstablenames(none, dev / "no-such-folder");
    EXPECT_EQ(none.size(), 1u);
}

}  // namespace
}  // namespace qan::test
