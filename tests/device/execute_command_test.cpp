/*
 * Tests TSCSIDevice::ExecuteCommand against an in-process fake ASPI manager registered with
 * UseTransport. The fake records every request it receives and answers it with the status and
 * sense held in one shared FakeDrive, either at once, later on another thread, or never. Each
 * fixture test resets that shared drive, points the device at host 1, target 0, LUN 0 and captures
 * the device's debug lines. Assertions can then check both what reached the drive and the single
 * trace line a failure writes. Further tests cover the timeout rule CommandTimeoutMs applies, the
 * abort sent for an unanswered request, and where DebugMsg lines go.
 */
#include "engine/device/scsi_device.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/device/transport.h"
#include "engine/platform/request_event.h"

namespace tavrin {
namespace {

// An in-process ASPI manager standing in for a drive: it answers every request
// with the configured outcome, now, later from another thread, or never.
enum class Answer { Now, Later, Never };

// Holds the outcome every request gets and what the fake saw. A single static instance is shared
// by Send, Complete and the tests, so SetUp must reset it.
struct FakeDrive {
    Answer answer = Answer::Now;
    uint8_t status = aspi::SS_COMP;
    uint8_t hostStatus = 0;
    uint8_t targetStatus = 0;
    std::array<uint8_t, aspi::SENSE_AREA_LEN> sense{};
    std::vector<aspi::SRB_ExecSCSICmd> sent;  // as they arrived
    // SRB_ToAbort pointers of the abort requests, in arrival order.
    std::vector<void*> aborted;
    // Runs an Answer::Later completion. Only one can exist at a time, since assigning a new thread
    // over a joinable one calls std::terminate. TearDown joins it before the drive is reset.
    std::thread completer;
};

// A function-local static, so the plain function pointers handed to UseTransport reach the same
// state as the tests.
FakeDrive& Drive() {
    static FakeDrive drive;
    return drive;
}

void Complete(aspi::SRB_ExecSCSICmd& r) {
    const FakeDrive& d = Drive();
    r.SRB_HaStat = d.hostStatus;
    r.SRB_TargStat = d.targetStatus;
    std::copy(d.sense.begin(), d.sense.end(), r.SenseArea);
    // Status is stored last with release order. A waiter that reads SRB_Status with acquire order
    // and sees the final value also sees the host status, target status and sense written before
    // it.
    std::atomic_ref<uint8_t>(r.SRB_Status).store(d.status, std::memory_order_release);
}

uint32_t SupportInfo() { return 0x0101; }

uint32_t Send(void* request) {
    FakeDrive& d = Drive();
    // Abort requests are told apart by the common header's command byte and are only recorded.
    // Every other request is treated as an execute request.
    if (static_cast<aspi::SRB_Header*>(request)->SRB_Cmd == aspi::SC_ABORT_SRB) {
        auto* abort = static_cast<aspi::SRB_Abort*>(request);
        void* const target = abort->SRB_ToAbort;  // packed field: copy before storing
        d.aborted.push_back(target);
        abort->SRB_Status = aspi::SS_COMP;
        return aspi::SS_COMP;
    }
    auto* r = static_cast<aspi::SRB_ExecSCSICmd*>(request);
    d.sent.push_back(*r);
    switch (d.answer) {
        // The request is complete before Send returns, and its own status is returned.
        case Answer::Now: Complete(*r); return r->SRB_Status;
        case Answer::Later:
            // Captures the request's address, so the request must outlive the thread. After
            // completing it, the thread signals the event derived from the request's
            // post-procedure field, which is what wakes the waiting ExecuteCommand.
            d.completer = std::thread([r] {
                Complete(*r);
                platform::RequestEvent::signal(aspi::FdFromPostProc(r->SRB_PostProc));
            });
            return aspi::SS_PENDING;
        // Stays pending forever, leaving only ExecuteCommand's timeout and abort to end the wait.
        case Answer::Never: return aspi::SS_PENDING;
    }
    return aspi::SS_PENDING;
}

// Builds fixed-format sense data: response code 0x70 at byte 0, sense key at byte 2, additional
// length 0x0A at byte 7, ASC at 12 and ASCQ at 13; every other byte stays zero.
std::array<uint8_t, aspi::SENSE_AREA_LEN> Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    std::array<uint8_t, aspi::SENSE_AREA_LEN> s{};
    s[0] = 0x70;
    s[2] = key;
    s[7] = 0x0A;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

struct Line {
    std::string text;
    uint8_t type;
};

class ExecuteCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The static drive outlives each test, so it is reset here. By then, TearDown has joined
        // any completer left by the previous test.
        Drive() = FakeDrive{};
        UseTransport("TEST", SupportInfo, Send);
        // Host 1, target 0, LUN 0, which shows up in trace lines as 1:0:0.
        device.Selected = {1, 0, 0};
        // Captures every debug line with its type and checks that the device passes itself as the
        // sender.
        device.OnDebugMessage = [this](TSCSIDevice& sender, const std::string& message, uint8_t type) {
            EXPECT_EQ(&sender, &device);
            lines.push_back({message, type});
        };
    }
    void TearDown() override {
        if (Drive().completer.joinable()) Drive().completer.join();
        ShutdownTransport();
    }

    // Makes the drive answer with an error status, a check-condition target status and the given
    // sense key, ASC and ASCQ.
    void FailWith(uint8_t key, uint8_t asc, uint8_t ascq) {
        Drive().status = aspi::SS_ERR;
        Drive().targetStatus = aspi::STATUS_CHKCOND;
        Drive().sense = Sense(key, asc, ascq);
    }

    // A request as a command wrapper builds it.
    static aspi::SRB_ExecSCSICmd Request(std::vector<uint8_t> cdb, uint8_t flags, uint8_t* buffer, uint32_t length) {
        // Leaves the command code, address, sense length and post-procedure zero, so tests can see
        // which of them ExecuteCommand fills in. CDB bytes past the given ones stay zero.
        aspi::SRB_ExecSCSICmd r{};
        r.SRB_Flags = flags;
        r.SRB_BufPointer = buffer;
        r.SRB_BufLen = length;
        r.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
        std::copy(cdb.begin(), cdb.end(), r.CDBByte);
        return r;
    }

    TSCSIDevice device;
    std::vector<Line> lines;
};

// Two uppercase hex digits and a space per byte, the layout of the trace's data dump.
std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += fmt::format("{:02X} ", bytes[i]);
    return out;
}

TEST_F(ExecuteCommand, RejectedWriteLeavesOneTraceLine) {
    std::vector<uint8_t> data(65536);
    // Multiplying by 7 gives neighbouring bytes different values, so a dump taken from the wrong
    // offset or of the wrong length would not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    FailWith(0x05, 0x21, 0x02);
    auto r = Request({0x2A, 0x00, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x20, 0x00}, 0x50, data.data(), 65536);

    // ExecuteCommand returns SS_COMP once the request has finished, even though the drive rejected
    // it. The failure shows in r.SRB_Status.
    ASSERT_EQ(device.ExecuteCommand(r, 30000), aspi::SS_COMP);

    // The trace shows the command name, opcode, {flags|CDB length} = {50|0A}, the address and the
    // buffer length in hex (65536 = 10000h). Then come CDB bytes 1 to 15 of the 16-byte field and
    // the first 257 data bytes. After '=' follow the host and target statuses, the first sense
    // byte, the sense key, and ASC and ASCQ with their text.
    const std::string expected = "<<< WRITE (10)             (2A) {50|0A} - 1:0:0 <04> [10000] "
                                 "00 00 01 86 A0 00 00 20 00 00 00 00 00 00 00  | " +
                                 HexBytes(data.data(), 257) +
                                 "= 00 02 70 05 ASC:21,ASQ:02 ILLEGAL REQUEST (INVALID ADDRESS FOR WRITE)";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, expected);
    EXPECT_EQ(lines[0].type, kDebugTrace);
    EXPECT_EQ(r.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(device.LastError, "ILLEGAL REQUEST (INVALID ADDRESS FOR WRITE)");
    // The sense bytes the drive returned are kept on the device after the call.
    EXPECT_EQ(device.LastSense, Drive().sense);
}

// bufferSize is what is allocated, bufLen what the request declares, and shown the number of bytes
// the trace is expected to dump.
struct DataCase {
    std::size_t bufferSize;
    uint32_t bufLen;
    bool nullBuffer;
    std::size_t shown;
};

class TraceData : public ExecuteCommand, public ::testing::WithParamInterface<DataCase> {};

TEST_P(TraceData, ShowsAtMost257BytesOfTheBuffer) {
    const auto& c = GetParam();
    std::vector<uint8_t> data(c.bufferSize, 0xAB);
    FailWith(0x03, 0x11, 0x00);
    auto r = Request({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x48, c.nullBuffer ? nullptr : data.data(), c.bufLen);

    device.ExecuteCommand(r, 10000);

    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0].text;
    // The dump sits between ' | ' and the '=' that starts the status part; 03 is the sense key
    // FailWith set.
    const auto from = line.find(" | ") + 3;
    const auto to = line.find("= 00 02 70 03");
    ASSERT_NE(to, std::string::npos);
    std::string shown;
    for (std::size_t i = 0; i < c.shown; ++i) shown += "AB ";
    EXPECT_EQ(line.substr(from, to - from), shown);
    // The declared length is printed even when nothing is dumped, for example [0010] for the null
    // buffer.
    EXPECT_NE(line.find(fmt::format("[{:04X}]", c.bufLen)), std::string::npos);
}

// Up to 257 bytes are dumped, so 65536 is cut to 257. A zero length dumps nothing even with a
// buffer, and a null buffer dumps nothing whatever its declared length.
INSTANTIATE_TEST_SUITE_P(Table, TraceData,
                         ::testing::Values(DataCase{2, 2, false, 2}, DataCase{256, 256, false, 256},
                                           DataCase{257, 257, false, 257}, DataCase{65536, 65536, false, 257},
                                           DataCase{16, 0, false, 0}, DataCase{0, 0x10, true, 0}));

TEST_F(ExecuteCommand, AddressesTheSelectedDevice) {
    device.Selected = {2, 10, 3};
    FailWith(0x02, 0x3A, 0x00);
    // Byte 1 is 0x1F with its three high bits clear, so the LUN bits ExecuteCommand adds are
    // visible.
    auto r = Request({0x28, 0x1F, 0, 0, 0, 0, 0, 0, 1, 0}, 0x48, nullptr, 0);
    // A zero sense length in the request is replaced; the drive sees 14.
    r.SRB_SenseLen = 0;

    device.ExecuteCommand(r, 10000);

    ASSERT_EQ(Drive().sent.size(), 1u);
    const auto& sent = Drive().sent[0];
    EXPECT_EQ(sent.SRB_Cmd, aspi::SC_EXEC_SCSI_CMD);
    EXPECT_EQ(sent.SRB_HaId, 2);
    EXPECT_EQ(sent.SRB_Target, 10);
    EXPECT_EQ(sent.SRB_Lun, 3);
    EXPECT_EQ(sent.SRB_SenseLen, 14);
    EXPECT_EQ(sent.CDBByte[1], 0x7F);  // LUN 3 in bits 7-5, the rest kept
    const void* const postProc = sent.SRB_PostProc;  // packed field: copy before comparing
    EXPECT_NE(postProc, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // Target 10 appears as A because the address parts are printed in hex. [0000] is the zero
    // length, and 7F is the rewritten byte 1 (3 << 5 = 0x60, OR 0x1F).
    EXPECT_NE(lines[0].text.find(" - 2:A:3 <04> [0000] 7F "), std::string::npos) << lines[0].text;
}

struct TraceCase {
    const char* name;
    uint8_t operation;
    uint8_t asc;
    uint8_t ascq;
    bool traced;
};

class TracedFailures : public ExecuteCommand, public ::testing::WithParamInterface<TraceCase> {};

// Each case fails with sense key 2 and an ASC/ASCQ pair. LastError is set every time, but only
// some failures produce a trace line.
TEST_P(TracedFailures, SkipRoutineFailures) {
    const auto& c = GetParam();
    FailWith(0x02, c.asc, c.ascq);
    auto r = Request({c.operation, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);

    device.ExecuteCommand(r, 10000);

    EXPECT_FALSE(device.LastError.empty());
    EXPECT_EQ(lines.size(), c.traced ? 1u : 0u);
}

// Failures of Inquiry, TestUnitReady, ReadToc and SetCdSpeed go untraced here, while Read10 and
// Blank are traced. For a write, only ASC 04 together with ASCQ 08 is skipped; matching just one
// of the two is still traced.
INSTANTIATE_TEST_SUITE_P(Table, TracedFailures,
                         ::testing::Values(TraceCase{"Inquiry", 0x12, 0x3A, 0x00, false},
                                           TraceCase{"TestUnitReady", 0x00, 0x3A, 0x00, false},
                                           TraceCase{"ReadToc", 0x43, 0x24, 0x00, false},
                                           TraceCase{"SetCdSpeed", 0xBB, 0x24, 0x00, false},
                                           TraceCase{"Read10", 0x28, 0x3A, 0x00, true},
                                           TraceCase{"Blank", 0xA1, 0x24, 0x00, true},
                                           TraceCase{"WriteLongWrite", 0x2A, 0x04, 0x08, false},
                                           TraceCase{"WriteOperationInProgress", 0x2A, 0x04, 0x07, true},
                                           TraceCase{"WriteAscqOnly", 0x2A, 0x00, 0x08, true},
                                           TraceCase{"WriteAscOnly", 0x2A, 0x04, 0x00, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecuteCommand, NoOperationNeverReachesTheDrive) {
    // ExecuteCommand completes opcode 0xFF itself with SS_COMP, without calling Send or tracing.
    auto r = Request({0xFF, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);
    EXPECT_EQ(device.ExecuteCommand(r, 10000), aspi::SS_COMP);
    EXPECT_EQ(r.SRB_Status, aspi::SS_COMP);
    EXPECT_TRUE(Drive().sent.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(ExecuteCommand, NothingIsSentWithoutTransport) {
    // Without a transport, ExecuteCommand returns SS_NOT_SENT, leaves the command code unfilled
    // and the status at SS_PENDING, yet still clears the earlier LastError.
    ShutdownTransport();
    device.LastError = "EARLIER";
    auto r = Request({0x00, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);
    EXPECT_EQ(device.ExecuteCommand(r, 10000), aspi::SS_NOT_SENT);
    EXPECT_EQ(r.SRB_Status, aspi::SS_PENDING);
    EXPECT_EQ(r.SRB_Cmd, 0);
    EXPECT_TRUE(device.LastError.empty());
    EXPECT_TRUE(Drive().sent.empty());
}

TEST_F(ExecuteCommand, NothingIsSentWithoutSelectedDevice) {
    // An empty selection is refused the same way as a missing transport.
    device.Selected = {};
    auto r = Request({0x12, 0, 0, 0, 0x80, 0}, 0x48, nullptr, 0);
    EXPECT_EQ(device.ExecuteCommand(r, 10000), aspi::SS_NOT_SENT);
    EXPECT_EQ(r.SRB_Status, aspi::SS_PENDING);
    EXPECT_TRUE(Drive().sent.empty());
}

TEST_F(ExecuteCommand, EachCommandStartsClean) {
    // A busy target status sets TargetBusy. The next, successful command must clear it along with
    // LastError and LastSense.
    Drive().status = aspi::SS_ERR;
    Drive().targetStatus = aspi::STATUS_BUSY;
    Drive().sense = Sense(0x02, 0x04, 0x01);
    auto busy = Request({0x00, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);
    device.ExecuteCommand(busy, 10000);
    ASSERT_TRUE(device.TargetBusy);

    // Resetting mid-test works because an Answer::Now request starts no completer thread.
    Drive() = FakeDrive{};
    auto ok = Request({0x00, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);
    device.ExecuteCommand(ok, 10000);
    EXPECT_EQ(ok.SRB_Status, aspi::SS_COMP);
    EXPECT_FALSE(device.TargetBusy);
    EXPECT_TRUE(device.LastError.empty());
    EXPECT_EQ(device.LastSense, (std::array<uint8_t, aspi::SENSE_AREA_LEN>{}));
}

TEST_F(ExecuteCommand, PendingRequestCompletedByAnotherThread) {
    Drive().answer = Answer::Later;
    FailWith(0x02, 0x3A, 0x00);
    auto r = Request({0x00, 0, 0, 0, 0, 0}, 0x40, nullptr, 0);

    // The wait ends on the completer's signal, so no abort is sent. The error and sense written on
    // the other thread are decoded as usual.
    EXPECT_EQ(device.ExecuteCommand(r, 10000), aspi::SS_COMP);

    EXPECT_EQ(r.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(device.LastError, "NOT READY (MEDIUM NOT PRESENT)");
    EXPECT_TRUE(Drive().aborted.empty());
}

TEST_F(ExecuteCommand, UnansweredRequestIsAbortedAfterTenSeconds) {
    Drive().answer = Answer::Never;
    auto r = Request({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x50, nullptr, 0);

    const auto start = std::chrono::steady_clock::now();
    // A 5000 ms timeout is below kMinimumCommandTimeoutMs, so the wait lasts at least that minimum
    // before the abort.
    EXPECT_EQ(device.ExecuteCommand(r, 5000), aspi::SS_COMP);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_GE(waited, std::chrono::milliseconds(kMinimumCommandTimeoutMs));
    ASSERT_EQ(Drive().aborted.size(), 1u);
    // The abort names the request itself by its address.
    EXPECT_EQ(Drive().aborted[0], &r);
    EXPECT_EQ(r.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(r.SRB_HaStat, aspi::HASTAT_TIMEOUT);
    // A time-out sets the adapter status but produces neither a LastError nor a trace line.
    EXPECT_TRUE(device.LastError.empty());
    EXPECT_TRUE(lines.empty());
}

// The seam tests use for a drive that never answers: the WRITE's two minutes
// scaled down, the unscaled wait left far behind.
TEST_F(ExecuteCommand, UnansweredRequestIsAbortedAfterItsScaledTimeOut) {
    Drive().answer = Answer::Never;
    // CommandTimeoutScale shrinks the wait: 120000 ms × 0.01 = 1200 ms, well under the unscaled
    // minimum.
    device.CommandTimeoutScale = 0.01;
    auto r = Request({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x50, nullptr, 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.ExecuteCommand(r, 120000), aspi::SS_COMP);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_GE(waited, std::chrono::milliseconds(1200));
    EXPECT_LT(waited, std::chrono::milliseconds(kMinimumCommandTimeoutMs));
    ASSERT_EQ(Drive().aborted.size(), 1u);
    EXPECT_EQ(r.SRB_HaStat, aspi::HASTAT_TIMEOUT);
    // CommandTimedOut tells this outcome apart from a busy target.
    EXPECT_TRUE(device.CommandTimedOut);
    EXPECT_FALSE(device.TargetBusy);
}

TEST(CommandTimeout, IsTheCommandsOwnAtLeastTheLowerBoundTimesTheScale) {
    struct Case {
        int timeoutMs;
        double scale;
        int waitedMs;
    };
    // The rule: raise the command's timeout to kMinimumCommandTimeoutMs, multiply by the scale,
    // then keep the result between kShortestScaledTimeoutMs and INT32_MAX. For example, 120000 ×
    // 0.05 = 6000, while 1800000 × 2000 = 3.6e9 exceeds INT32_MAX and is clamped.
    const Case cases[] = {
        {5000, 1.0, kMinimumCommandTimeoutMs},
        {120000, 1.0, 120000},
        {120000, 0.01, 1200},
        {120000, 0.05, 6000},
        {5000, 0.01, kShortestScaledTimeoutMs},  // never less than a second
        {120000, 0.0, kShortestScaledTimeoutMs},
        {1800000, 2000.0, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandTimeoutMs(c.timeoutMs, c.scale), c.waitedMs) << c.timeoutMs << " x " << c.scale;
    }
}

// A DebugLines sink that records each added line.
class MemoLines : public DebugLines {
public:
    void AddLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

TEST(DebugMsg, ReachesMemoAndHandlerUnfiltered) {
    TSCSIDevice device;
    MemoLines memo;
    std::vector<Line> handled;
    device.DebugWindow = memo;
    device.OnDebugMessage = [&](TSCSIDevice&, const std::string& m, uint8_t t) { handled.push_back({m, t}); };

    device.DebugMsg(">>> KTASPI32", kDebugProgress);
    // After this call the memo receives no further line, while the handler still gets every
    // message with its type.
    device.Notification(memo);
    device.DebugMsg("INVALID DESTINATION PATH", kDebugImage);

    EXPECT_EQ(memo.lines, std::vector<std::string>{">>> KTASPI32"});
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].type, kDebugProgress);
    EXPECT_EQ(handled[1].text, "INVALID DESTINATION PATH");
    EXPECT_EQ(handled[1].type, kDebugImage);
}

}  // namespace
}  // namespace tavrin
