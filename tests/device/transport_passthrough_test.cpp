// The real system calls, on what this machine has: no optical drive needs to be
// present for the refusals to be checked.
#include <gtest/gtest.h>

#include <cerrno>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/platform/passthrough.h"

namespace tavrin::platform {
namespace {

// /dev/null is a character device, so it is not a drive, and a missing path gives null with errno
// ENOENT.
TEST(LinuxPassThrough, OnlyBlockDevicesCountAsDrives) {
    LinuxPassThrough system;
    EXPECT_FALSE(system.isBlockDevice("/dev/null"));
    EXPECT_FALSE(system.isBlockDevice("/nonexistent/sr0"));
    const auto missing = system.open("/nonexistent/sr0");
    EXPECT_EQ(missing.device, nullptr);
    EXPECT_EQ(missing.error, ENOENT) << "the reason is kept for the user";
}

TEST(LinuxPassThrough, FileThatIsNoDriveRefusesPassThrough) {
    std::string path = ::testing::TempDir() + "tavrin-not-a-drive-XXXXXX";
    // mkstemp replaces the XXXXXX in place, so path afterwards names the file actually created.
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ::close(fd);

    LinuxPassThrough system;
    EXPECT_FALSE(system.isBlockDevice(path));
    auto opened = system.open(path);
    auto& device = opened.device;
    ASSERT_NE(device, nullptr);
    // A regular file opens read-write, so readOnly stays false.
    EXPECT_FALSE(opened.readOnly);
    const std::array<uint8_t, 6> cdb{0x00, 0, 0, 0, 0, 0};
    std::array<uint8_t, 14> sense{};
    // The pass-through ioctl on a plain file fails with ENOTTY, which is kept in error, and
    // delivered() reports false.
    const auto answer = device->execute(PassThroughCommand{.cdb = cdb, .sense = sense});
    EXPECT_FALSE(answer.ioctlOk);
    EXPECT_EQ(answer.error, ENOTTY) << "the ioctl's errno is kept";
    EXPECT_FALSE(answer.delivered());
    EXPECT_FALSE(device->address().has_value());
    EXPECT_TRUE(device->close());
    // After close() the device refuses further commands.
    EXPECT_FALSE(device->execute(PassThroughCommand{.cdb = cdb, .sense = sense}).ioctlOk);
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace tavrin::platform
