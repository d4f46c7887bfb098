/*
 * Tests how the engine finds, lists and selects optical devices through an ASPI-style transport. A
 * recording transport stands in for the drive, and a fake drive table stands behind the built-in
 * transport's /dev/srN paths. DeviceListLine formats one list entry. HostAdapterInquiry sets the
 * adapter count that ScanDevices then walks with INQUIRY at every target and LUN. FindDriveLetter
 * matches the selected address against the fake drives' kernel addresses and otherwise asks the
 * transport. SelectDevice parses a list line, sends INQUIRY, accepts only CD/DVD or write-once
 * types, cleans the identification, sets quirks, announces through OnDeviceChange and then probes
 * write types. Any failure unselects and leaves a kInvalidDevice trace line.
 */
#include "engine/drive/device_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/device/messages.h"
#include "engine/device/quirks.h"
#include "engine/device/spti.h"
#include "tests/device/spti_fake_drives.h"
#include "tests/drive/recording_drive.h"

namespace tavrin::drive {
namespace {

using Bytes = std::vector<uint8_t>;
using tavrin::testing::FakeDriveMap;
using tavrin::testing::FakeDrives;

constexpr DeviceAddress kNone{};

// Packs an address into a tuple so EXPECT_EQ can compare it and print it on failure.
std::tuple<int, int, int> Address(const DeviceAddress& a) { return {a.adapter, a.target, a.lun}; }

// Cuts to width and then pads with blanks, so "PLEXTOR" at width 8 becomes "PLEXTOR " and a longer
// text loses its tail.
std::string Padded(const std::string& text, std::size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Standard INQUIRY data with blank-padded vendor, product and revision.
Bytes InquiryData(uint8_t type, const std::string& vendor, const std::string& product,
                  const std::string& revision = "1.00") {
    // Byte 4 is the additional length, 91 = 96 − 5. The 28 identification bytes follow from byte
    // 8: vendor 8..15, product 16..31, revision 32..35.
    Bytes data(96, 0);
    data[0] = type;
    data[4] = 91;
    const std::string id = Padded(vendor, 8) + Padded(product, 16) + Padded(revision, 4);
    std::copy(id.begin(), id.end(), data.begin() + 8);
    return data;
}

// Matches only an INQUIRY (12h) sent to exactly this adapter, target and LUN.
test::RequestMatch InquiryAt(uint8_t adapter, uint8_t target, uint8_t lun) {
    return [=](const test::RecordedRequest& r) {
        return r.opcode() == 0x12 && r.adapter == adapter && r.target == target && r.lun == lun;
    };
}

struct DebugLine {
    std::string text;
    uint8_t type;
    // The defaulted equality lets whole vectors of debug lines be compared.
    bool operator==(const DebugLine&) const = default;
};

// The recording transport, with a table of fake optical drives behind the
// built-in transport's device paths so no real /dev/srN is ever opened.
class DeviceSelectionTest : public test::RecordingDriveTest {
protected:
    // The fake drive table is installed after the base setup, and every debug message is recorded
    // with its type.
    void SetUp() override {
        RecordingDriveTest::SetUp();
        UsePassThroughSystem(std::make_shared<FakeDrives>(drives_));
        device_.OnDebugMessage = [this](TSCSIDevice&, const std::string& text, uint8_t type) {
            debug_.push_back({text, type});
        };
    }
    void TearDown() override {
        RecordingDriveTest::TearDown();
        UsePassThroughSystem(nullptr);
    }

    // Gives each added drive an INQUIRY naming it, as the fake-drive helper does, so lines can
    // tell the drives apart.
    void addDrive(int n, std::optional<platform::ScsiAddress> address) {
        auto& d = (*drives_)["/dev/sr" + std::to_string(n)];
        d.inquiry = tavrin::testing::InquiryNamed("DRIVE" + std::to_string(n));
        d.address = address;
    }

    std::shared_ptr<FakeDriveMap> drives_ = std::make_shared<FakeDriveMap>();
    std::vector<DebugLine> debug_;
};

// --- the device list line ---

struct LineCase {
    std::string name;
    uint8_t adapter, target, lun;
    char letter;
    Bytes inquiry;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }

class ListLines : public ::testing::TestWithParam<LineCase> {};

// A line is "adapter:target:lun,letter: " followed by the 28 raw identification bytes. A zero
// letter prints '?', and type 04h adds " (not supported)".
TEST_P(ListLines, AreBuiltFromAddressLetterAndIdentification) {
    const LineCase& c = GetParam();
    EXPECT_EQ(DeviceListLine(c.adapter, c.target, c.lun, c.letter, c.inquiry), c.expected);
}

// Writes a vendor of "LG" followed by zero bytes over the blank one, to show that the line copies
// the bytes unchanged.
Bytes ShortVendor() {
    Bytes data = InquiryData(0x05, "", "DVDRAM GSA-H10N", "JL10");
    const Bytes vendor{'L', 'G', 0, 0, 0, 0, 0, 0};
    std::copy(vendor.begin(), vendor.end(), data.begin() + 8);
    return data;
}

// The RawBytesKept line is 9 prefix characters plus 28 identification bytes, hence the explicit
// length 37 that keeps the embedded zeros.
INSTANTIATE_TEST_SUITE_P(Table, ListLines, ::testing::Values(
    LineCase{"Letter", 1, 0, 0, 'E', InquiryData(0x05, "PLEXTOR", "CD-R   PX-W4012A", "1.07"),
             "1:0:0,E: PLEXTOR CD-R   PX-W4012A1.07"},
    LineCase{"NoLetter", 0, 3, 1, '\0', InquiryData(0x05, "TDK", "CDRW321040X", "1.0"),
             "0:3:1,?: TDK     CDRW321040X     1.0 "},
    LineCase{"WriteOnce", 0, 0, 0, 'D', InquiryData(0x04, "WORM", "OD-1", "A"),
             "0:0:0,D: WORM    OD-1            A    (not supported)"},
    LineCase{"TwoDigitAdapter", 12, 7, 7, 'Z', InquiryData(0x05, "A", "B", "C"),
             "12:7:7,Z: A       B               C   "},
    LineCase{"RawBytesKept", 0, 1, 0, 'F', ShortVendor(),
             std::string("0:1:0,F: LG\0\0\0\0\0\0DVDRAM GSA-H10N JL10", 37)}),
    [](const auto& info) { return info.param.name; });

// --- the adapter query and the scan ---

TEST_F(DeviceSelectionTest, AdapterQuerySetsTheCount) {
    // The query reports the transport's adapter count and records which adapter was asked, here 2.
    drive().adapterCount = 3;
    HostAdapterInquiry(device_, 2);
    EXPECT_EQ(device_.HostAdapterCount, 3);
    EXPECT_EQ(device_.HostAdapterBlock.SRB_HaId, 2);
    EXPECT_EQ(drive().adaptersAsked, Bytes{2});
}

TEST_F(DeviceSelectionTest, ScanListsCDAndDVDDevicesWithTheirLetters) {
    drive().adapterCount = 2;
    // Index 4 is E:, and the transport's letter is given to every device the scan lists.
    drive().driveLetterIndex = 4;
    drive().on(InquiryAt(0, 1, 0), test::DriveAnswer::Data(InquiryData(0x05, "VENDOR", "DVD WRITER", "1.00")));
    drive().on(InquiryAt(1, 6, 2), test::DriveAnswer::Data(InquiryData(0x04, "WORM", "ONE", "2")));
    // Peripheral qualifier 1 (no device at this LUN) with type 05h: the whole byte decides.
    drive().on(InquiryAt(1, 0, 0), test::DriveAnswer::Data(InquiryData(0x25, "GHOST", "LUN", "0")));
    // A disk drive is not listed.
    drive().on(InquiryAt(0, 2, 0), test::DriveAnswer::Data(InquiryData(0x00, "DISK", "HD", "0")));

    HostAdapterInquiry(device_, 0);
    // Only the first byte's whole value decides, so only 05h and 04h are listed: 25h and the
    // disk's 00h are skipped.
    ScanDevices(device_);

    EXPECT_EQ(device_.DeviceList, (std::vector<std::string>{
                                      "0:1:0,E: VENDOR  DVD WRITER      1.00",
                                      "1:6:2,E: WORM    ONE             2    (not supported)",
                                  }));
    const auto inquiries = drive().sentWith(0x12);
    // Two adapters × 8 targets × 8 LUNs = 128 INQUIRYs. The LUN varies fastest, so entry 9 is
    // target 1, LUN 1, and the last is 1:7:7.
    ASSERT_EQ(inquiries.size(), 2u * 8 * 8);
    EXPECT_EQ(inquiries[9].adapter, 0);
    EXPECT_EQ(inquiries[9].target, 1);
    EXPECT_EQ(inquiries[9].lun, 1);
    EXPECT_EQ(inquiries.back().adapter, 1);
    EXPECT_EQ(inquiries.back().target, 7);
    EXPECT_EQ(inquiries.back().lun, 7);
}

TEST_F(DeviceSelectionTest, DeviceWithoutLetterIsListedWithQuestionMark) {
    drive().on(InquiryAt(0, 0, 0), test::DriveAnswer::Data(InquiryData(0x05, "V", "P", "R")));
    HostAdapterInquiry(device_, 0);
    ScanDevices(device_);
    EXPECT_EQ(device_.DeviceList, std::vector<std::string>{"0:0:0,?: V       P               R   "});
}

// A count of 0 is taken as 7 adapters. The adapter query asks adapter 0, and the scan then asks
// each of 0..6 and sends 64 INQUIRYs per adapter.
TEST_F(DeviceSelectionTest, NoAdaptersReportedScansSevenAdapters) {
    drive().adapterCount = 0;
    HostAdapterInquiry(device_, 0);
    EXPECT_EQ(device_.HostAdapterCount, 7);
    ScanDevices(device_);
    EXPECT_EQ(drive().adaptersAsked, (Bytes{0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(drive().sentWith(0x12).size(), 7u * 64);
}

// A failed query sets the count to −1, and the scan then empties the stale list without sending
// any command.
TEST_F(DeviceSelectionTest, FailedAdapterQueryListsNothing) {
    drive().adapterStatus = aspi::SS_INVALID_HA;
    drive().answer = InquiryData(0x05, "V", "P", "R");
    device_.DeviceList = {"stale line"};
    HostAdapterInquiry(device_, 0);
    EXPECT_EQ(device_.HostAdapterCount, -1);
    ScanDevices(device_);
    EXPECT_TRUE(device_.DeviceList.empty());
    EXPECT_TRUE(drive().sent.empty());
}

// The scan restores the selection it overwrote while probing, and it clears LastError even though
// every INQUIRY failed.
TEST_F(DeviceSelectionTest, ScanRestoresTheSelectionAndClearsTheError) {
    device_.Selected = DeviceAddress{0, 3, 2};
    drive().status = aspi::SS_NO_DEVICE;  // every address fails its INQUIRY
    HostAdapterInquiry(device_, 0);
    ScanDevices(device_);
    EXPECT_EQ(Address(device_.Selected), Address(DeviceAddress{0, 3, 2}));
    EXPECT_TRUE(device_.LastError.empty());
    EXPECT_TRUE(device_.DeviceList.empty());
}

// Only progress lines are compared, so any trace lines the scan also writes do not matter.
TEST_F(DeviceSelectionTest, ScanWritesTransportAndAdapterLinesWhenDebugging) {
    device_.DoDebug = true;
    drive().status = aspi::SS_NO_DEVICE;
    HostAdapterInquiry(device_, 0);
    ScanDevices(device_);
    // The manager name ends at its zero byte; the adapter name loses its blanks.
    const std::vector<DebugLine> progress{{">>> RECORDING", kDebugProgress}, {">>> RECORDING (FAKE HA)", kDebugProgress}};
    std::vector<DebugLine> seen;
    std::copy_if(debug_.begin(), debug_.end(), std::back_inserter(seen),
                 [](const DebugLine& l) { return l.type == kDebugProgress; });
    EXPECT_EQ(seen, progress);
}

// After ShutdownTransport, Create leaves the list empty and the device unselected.
TEST_F(DeviceSelectionTest, CreateScansOnlyWithTheTransportUp) {
    drive().on(InquiryAt(0, 0, 0), test::DriveAnswer::Data(InquiryData(0x05, "V", "P", "R")));
    Create(device_);
    EXPECT_EQ(device_.DeviceList.size(), 1u);

    ShutdownTransport();
    TSCSIDevice other;
    Create(other);
    EXPECT_TRUE(other.DeviceList.empty());
    EXPECT_EQ(Address(other.Selected), Address(kNone));
}

// /dev/sr1 at host 0, id 1 is listed as 0:1:0. InquiryNamed fills the identification with blanks
// after the name, hence the padding to 28.
TEST_F(DeviceSelectionTest, InitializeDevicesListsTheBuiltInTransportsDrives) {
    ShutdownTransport();
    addDrive(1, platform::ScsiAddress{.host = 0, .channel = 0, .id = 1, .lun = 0});
    ASSERT_TRUE(InitializeDevices(device_, true));
    EXPECT_EQ(TransportName(), "KTASPI32");
    // /dev/sr1 is drive letter E:, found through its SCSI address.
    EXPECT_EQ(device_.DeviceList, std::vector<std::string>{"0:1:0,E: " + Padded("DRIVE1", 28)});
}

// --- the drive letter ---

struct LetterCase {
    std::string name;
    std::optional<platform::ScsiAddress> address;  // of /dev/sr2 (G:)
    std::optional<uint8_t> diskInfoIndex;
    char expected;
};
std::ostream& operator<<(std::ostream& os, const LetterCase& c) { return os << c.name; }

class DriveLetters : public DeviceSelectionTest, public ::testing::WithParamInterface<LetterCase> {};

// sr0 (D:) is at 5:0:5 and sr1 (E:) has no address. sr2 (F:) carries the case's address and sr3
// cannot be opened, and 1:2:0 is selected. A matching address gives F, as in MatchingAddress and
// BusAndLunIgnored. Otherwise the transport's index decides: 7 gives H and 0 gives A. Without
// either, or at 26 and above, the result is '\0'.
TEST_P(DriveLetters, ComeFromTheDriveAddressThenFromTheTransport) {
    const LetterCase& c = GetParam();
    addDrive(0, platform::ScsiAddress{.host = 5, .channel = 0, .id = 5, .lun = 0});  // D:, elsewhere
    addDrive(1, std::nullopt);                                                        // E:, no address
    addDrive(2, c.address);
    (*drives_)["/dev/sr3"].opens = false;
    drive().driveLetterIndex = c.diskInfoIndex;
    device_.Selected = DeviceAddress{1, 2, 0};
    EXPECT_EQ(FindDriveLetter(device_), c.expected);
    // The lookup closes every handle it opened, and sr3 never held one.
    for (const auto& [path, d] : *drives_) EXPECT_EQ(d.openHandles, 0) << path;
}

INSTANTIATE_TEST_SUITE_P(Table, DriveLetters, ::testing::Values(
    LetterCase{"MatchingAddress", platform::ScsiAddress{.host = 1, .channel = 0, .id = 2, .lun = 0}, 7, 'F'},
    // Only the adapter and the target are compared.
    LetterCase{"BusAndLunIgnored", platform::ScsiAddress{.host = 1, .channel = 3, .id = 2, .lun = 4}, std::nullopt, 'F'},
    LetterCase{"OtherTarget", platform::ScsiAddress{.host = 1, .channel = 0, .id = 3, .lun = 0}, 7, 'H'},
    LetterCase{"OtherAdapter", platform::ScsiAddress{.host = 0, .channel = 0, .id = 2, .lun = 0}, 0, 'A'},
    LetterCase{"Neither", std::nullopt, std::nullopt, '\0'},
    LetterCase{"DiskInfoPastZ", std::nullopt, 26, '\0'}),
    [](const auto& info) { return info.param.name; });

// --- selecting a device ---

class MalformedLines : public DeviceSelectionTest, public ::testing::WithParamInterface<std::string> {};

// A malformed line unselects, clears the name and sends nothing. An empty line does this without a
// trace line, and any other one writes kInvalidDevice.
TEST_P(MalformedLines, UnselectWithTheInvalidDeviceLine) {
    const std::string& line = GetParam();
    device_.DeviceName = "0:0:0,D: OLD";
    drive().answer = InquiryData(0x05, "V", "P", "R");
    EXPECT_NO_THROW(SelectDevice(device_, line));
    EXPECT_EQ(Address(device_.Selected), Address(kNone));
    EXPECT_TRUE(device_.DeviceName.empty());
    EXPECT_TRUE(drive().sent.empty());
    const std::vector<DebugLine> expected{{std::string(messages::kInvalidDevice), kDebugTrace}};
    EXPECT_EQ(debug_, line.empty() ? std::vector<DebugLine>{} : expected);
    EXPECT_FALSE(ParseDeviceLine(line));
}

// 256 does not fit an adapter, and a leading blank, ';' for ',' or an empty field all make the
// line malformed.
INSTANTIATE_TEST_SUITE_P(Table, MalformedLines, ::testing::Values(
    "", "1", "1:", "1:0:", "abcd", "a:0:0,D: X", "1:b:0,D: X", "1:0:c,D: X", "256:0:0,E: X",
    " 1:0:0", "-:0:0", "1:0:0;D: X", "1::0,D: X"));

TEST(DeviceLines, NameTheirAddress) {
    const auto address = ParseDeviceLine("3:5:7");
    ASSERT_TRUE(address);
    EXPECT_EQ(Address(*address), Address(DeviceAddress{3, 5, 7}));
    // A line may stop after the LUN, and the comma and the text after it are ignored.
    EXPECT_EQ(Address(*ParseDeviceLine("0:1:2,E: VENDOR  PRODUCT")), Address(DeviceAddress{0, 1, 2}));
    // Every field is a whole number: SATA ports and USB burners sit on adapters past 9.
    EXPECT_EQ(Address(*ParseDeviceLine("12:0:0,D: VENDOR  PRODUCT")), Address(DeviceAddress{12, 0, 0}));
    // Each field is read as a whole number up to 255, so 10:15:255 is accepted.
    EXPECT_EQ(Address(*ParseDeviceLine("10:15:255,?: X")), Address(DeviceAddress{10, 15, 255}));
}

// The line is kept verbatim as DeviceName. Control bytes up to byte 55 of the INQUIRY become
// blanks, and byte 56 onward is kept.
TEST_F(DeviceSelectionTest, ValidLineSelectsIdentifiesAndAnnounces) {
    const std::string line = "1:2:3,E: PLEXTOR CD-RW  CRX800E  1.00";
    Bytes inquiry = InquiryData(0x05, "PLEXTOR", "CD-RW  CRX800E", "1.00");
    inquiry[15] = 0x00;  // control bytes in the identification
    inquiry[40] = 0x1F;
    inquiry[55] = 0x09;
    inquiry[56] = 0x01;  // past the vendor-specific bytes: kept
    drive().on(InquiryAt(1, 2, 3), test::DriveAnswer::Data(inquiry));
    int announced = 0;
    std::size_t sentWhenAnnounced = 0;
    // Quirks are already set when the announcement runs, and the request count at that moment
    // marks where the write-type probe begins.
    device_.OnDeviceChange = [&](TSCSIDevice& sender) {
        EXPECT_EQ(&sender, &device_);
        EXPECT_TRUE(sender.QuirkLinkSize);
        ++announced;
        sentWhenAnnounced = drive().sent.size();
    };

    EXPECT_NO_THROW(SelectDevice(device_, line));

    EXPECT_EQ(Address(device_.Selected), Address(DeviceAddress{1, 2, 3}));
    EXPECT_EQ(device_.DeviceName, line);
    EXPECT_TRUE(debug_.empty());
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(device_.InquiryBuffer[15], ' ');
    EXPECT_EQ(device_.InquiryBuffer[40], ' ');
    EXPECT_EQ(device_.InquiryBuffer[55], ' ');
    EXPECT_EQ(device_.InquiryBuffer[56], 0x01);
    // The write types are probed after the announcement: MODE SENSE of page 05h.
    const auto& sent = drive().sent;
    ASSERT_GT(sent.size(), sentWhenAnnounced);
    EXPECT_TRUE(test::ModeSensePage(0x05)(sent[sentWhenAnnounced]));
    for (const auto& r : sent) EXPECT_EQ(r.adapter, 1);
}

struct QuirkCase {
    std::string vendor, product;
    bool linkSize, slowReady, closeImmediate;
};
std::ostream& operator<<(std::ostream& os, const QuirkCase& c) { return os << c.vendor << "/" << c.product; }

class SelectedQuirks : public DeviceSelectionTest, public ::testing::WithParamInterface<QuirkCase> {};

// Quirks follow the exact product text: two blanks in "CD-RW  CRX800E" set QuirkLinkSize, one
// blank does not. Slow ready and immediate close are read back through global functions.
TEST_P(SelectedQuirks, FollowTheModel) {
    const QuirkCase& c = GetParam();
    drive().answer = InquiryData(0x05, c.vendor, c.product);
    SelectDevice(device_, "0:0:0,?: model");
    ASSERT_TRUE(device_.HasDevice());
    EXPECT_EQ(device_.QuirkLinkSize, c.linkSize);
    EXPECT_EQ(QuirkSlowReady(), c.slowReady);
    EXPECT_EQ(CloseSessionImmediate(), c.closeImmediate);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectedQuirks, ::testing::Values(
    QuirkCase{"PLEXTOR", "CD-RW  CRX800E", true, false, true},
    QuirkCase{"PLEXTOR", "CD-RW CRX800E", false, false, true},
    QuirkCase{"TDK", "CDRW321040X", false, true, false},
    QuirkCase{"MATSHITA", "UJDA720", false, true, true}));

// Type 04h is selectable although the list marks it as not supported.
TEST_F(DeviceSelectionTest, WriteOnceDeviceIsSelected) {
    drive().answer = InquiryData(0x04, "WORM", "ONE");
    SelectDevice(device_, "0:4:0,?: WORM");
    EXPECT_EQ(Address(device_.Selected), Address(DeviceAddress{0, 4, 0}));
    EXPECT_TRUE(debug_.empty());
}

class OtherDeviceTypes : public DeviceSelectionTest, public ::testing::WithParamInterface<uint8_t> {};

// Disks (00h), type 01h, qualifier 1 with type 05h (25h), 7Fh and 1Fh are refused with no
// announcement.
TEST_P(OtherDeviceTypes, AreRejected) {
    drive().answer = InquiryData(GetParam(), "V", "P");
    bool announced = false;
    device_.OnDeviceChange = [&](TSCSIDevice&) { announced = true; };
    SelectDevice(device_, "0:1:0,?: V");
    EXPECT_EQ(Address(device_.Selected), Address(kNone));
    EXPECT_TRUE(device_.DeviceName.empty());
    EXPECT_FALSE(announced);
    EXPECT_EQ(debug_, (std::vector<DebugLine>{{std::string(messages::kInvalidDevice), kDebugTrace}}));
}

INSTANTIATE_TEST_SUITE_P(Table, OtherDeviceTypes, ::testing::Values(0x00, 0x01, 0x25, 0x7F, 0x1F));

// The INQUIRY answer from the earlier selection is not reused when the new address fails, so the
// device ends unselected.
TEST_F(DeviceSelectionTest, DeviceThatDoesNotAnswerIsNotTakenForTheLastOne) {
    drive().on(InquiryAt(0, 0, 0), test::DriveAnswer::Data(InquiryData(0x05, "V", "P")));
    SelectDevice(device_, "0:0:0,?: V");
    ASSERT_TRUE(device_.HasDevice());
    debug_.clear();

    drive().on(InquiryAt(0, 5, 0), test::DriveAnswer::Error());
    SelectDevice(device_, "0:5:0,?: gone");
    EXPECT_EQ(Address(device_.Selected), Address(kNone));
    ASSERT_FALSE(debug_.empty());
    EXPECT_EQ(debug_.back(), (DebugLine{std::string(messages::kInvalidDevice), kDebugTrace}));
}

// An exception from the listener is caught inside SelectDevice and unselects like any other
// failure.
TEST_F(DeviceSelectionTest, FailureWhileAnnouncingUnselects) {
    drive().answer = InquiryData(0x05, "V", "P");
    device_.OnDeviceChange = [](TSCSIDevice&) { throw std::runtime_error("listener failed"); };
    EXPECT_NO_THROW(SelectDevice(device_, "0:0:0,?: V"));
    EXPECT_EQ(Address(device_.Selected), Address(kNone));
    EXPECT_EQ(debug_.back(), (DebugLine{std::string(messages::kInvalidDevice), kDebugTrace}));
}

// Unselecting clears both the address and the name, so HasDevice reports false.
TEST_F(DeviceSelectionTest, UnselectForgetsTheDevice) {
    device_.DeviceName = "0:0:0,D: X";
    UnselectDevice(device_);
    EXPECT_EQ(Address(device_.Selected), Address(kNone));
    EXPECT_TRUE(device_.DeviceName.empty());
    EXPECT_FALSE(device_.HasDevice());
}

}  // namespace
}  // namespace tavrin::drive
