/*
 * Sends the drive commands. Each public function takes a CDB from its builder and hands it with a
 * buffer to Send. Send fills an ASPI execute request, runs it through the device's ExecuteCommand
 * and reduces the outcome to accepted or not. Answers to be decoded land in the shared
 * DriveBuffers or in the device's own inquiry and track buffers. Most are zeroed first, so a short
 * answer leaves zeros, and are decoded or put in host order before returning. Since every command
 * reuses the same buffers, a result must be read or copied before the next command. Only Write10
 * and Blank also accept a still-pending status.
 */
#include "engine/drive/mmc_commands.h"

#include <algorithm>

#include "engine/device/aspi.h"
#include "engine/drive/answers.h"
#include "engine/drive/byte_order.h"
#include "engine/drive/mmc_cdb.h"

namespace tavrin::drive {
namespace {

// Whether a request still at SS_PENDING counts as accepted; only Write10 and Blank pass Counts.
enum class Pending { Fails, Counts };

// Sends one command; the transfer goes to or from `buffer`, which must hold
// the whole transfer (a shorter one is refused rather than overrun).
bool Send(TSCSIDevice& device, const Cdb& cdb, std::span<uint8_t> buffer, Pending pending = Pending::Fails) {
    // For example, SendNoData passes an empty span, so it succeeds only for builders whose
    // transfer length is 0.
    if (cdb.transferLength > buffer.size()) return false;
    aspi::SRB_ExecSCSICmd request{};
    request.SRB_Flags = cdb.flags;
    request.SRB_BufLen = cdb.transferLength;
    // A command without data gets no buffer pointer, even when a non-empty span was passed.
    request.SRB_BufPointer = cdb.transferLength == 0 ? nullptr : buffer.data();
    request.SRB_CDBLen = cdb.length;
    // Only the CDB's own length is copied. The rest of CDBByte stays zero from the
    // value-initialised request.
    std::copy_n(cdb.bytes.begin(), cdb.length, request.CDBByte);
    // Nothing sent leaves the status at 00h: that is no pending command.
    if (device.ExecuteCommand(request, cdb.timeoutMs) != aspi::SS_COMP) return false;
    // ExecuteCommand returning SS_COMP only means the request ran; the drive's own verdict is this
    // status.
    const uint8_t status = request.SRB_Status;
    return status == aspi::SS_COMP || (pending == Pending::Counts && status == aspi::SS_PENDING);
}

// The empty span makes any builder with a nonzero transfer length fail before anything is sent.
bool SendNoData(TSCSIDevice& device, const Cdb& cdb) { return Send(device, cdb, {}); }

}  // namespace

// A function-local static built on first use: one set of buffers per process, shared by every
// device.
DriveBuffers& Buffers() {
    static DriveBuffers buffers;
    return buffers;
}

bool TestUnitReady(TSCSIDevice& device, int timeoutMs) { return SendNoData(device, TestUnitReadyCdb(timeoutMs)); }

void RezeroUnit(TSCSIDevice& device) { SendNoData(device, RezeroUnitCdb()); }

bool RequestSense(TSCSIDevice& device, std::span<uint8_t> buffer, uint8_t length) {
    return Send(device, RequestSenseCdb(length), buffer);
}

bool FormatUnit(TSCSIDevice& device, uint8_t options, std::span<uint8_t> parameterList) {
    return Send(device, FormatUnitCdb(options), parameterList);
}

// The answer goes straight into the device's InquiryBuffer, which must hold kInquiryLength bytes
// or Send refuses the command.
bool Inquiry(TSCSIDevice& device) { return Send(device, InquiryCdb(), device.InquiryBuffer); }

bool StartStopUnit(TSCSIDevice& device, bool eject) { return SendNoData(device, StartStopUnitCdb(eject)); }

bool PreventAllowRemoval(TSCSIDevice& device, bool allow) {
    return SendNoData(device, PreventAllowRemovalCdb(allow));
}

// On any failure `blocks` keeps its old value. The buffer is zeroed so the decoder never sees
// bytes from an earlier answer.
bool ReadFormatCapacities(TSCSIDevice& device, uint32_t& blocks) {
    auto& buffer = Buffers().formatCapacity;
    buffer.fill(0);
    if (!Send(device, ReadFormatCapacitiesCdb(), buffer)) return false;
    const auto decoded = DecodeFormatCapacityBlocks(std::span(buffer).first(kFormatCapacitiesLength));
    if (!decoded) return false;
    blocks = *decoded;
    return true;
}

// The parameter buffer is not cleared here. On failure both outputs keep their old values.
bool ReadCapacity(TSCSIDevice& device, uint32_t& lastBlock, uint32_t& blockLength) {
    auto& buffer = Buffers().parameter;
    if (!Send(device, ReadCapacityCdb(), buffer)) return false;
    const auto decoded = DecodeCapacity(std::span(buffer).first(kCapacityLength));
    if (!decoded) return false;
    lastBlock = decoded->lastBlock;
    blockLength = decoded->blockLength;
    return true;
}

bool Read10(TSCSIDevice& device, uint32_t block, uint16_t blocks, uint32_t length, std::span<uint8_t> buffer) {
    return Send(device, Read10Cdb(block, blocks, length), buffer);
}

bool Write10(TSCSIDevice& device, uint32_t block, uint16_t blocks, uint8_t flags, uint32_t length,
             std::span<uint8_t> buffer) {
    return Send(device, Write10Cdb(block, blocks, flags, length), buffer, Pending::Counts);
}

bool SynchronizeCache(TSCSIDevice& device, int timeoutMs, bool immediate) {
    return SendNoData(device, SynchronizeCacheCdb(timeoutMs, immediate));
}

bool ReadTOC(TSCSIDevice& device, uint8_t format, std::span<uint8_t> buffer, uint8_t length, uint8_t trackSession,
             bool msf, uint8_t control) {
    return Send(device, ReadTOCCdb(format, length, trackSession, msf, control), buffer);
}

bool GetConfiguration(TSCSIDevice& device, uint8_t rt, uint16_t startFeature, uint8_t length,
                      std::span<uint8_t> buffer) {
    return Send(device, GetConfigurationCdb(rt, startFeature, length), buffer);
}

bool ReadDiscInformation(TSCSIDevice& device, std::span<uint8_t> buffer, uint8_t length) {
    // This clears the shared disc information buffer whatever `buffer` is. ReadDiscInfo passes
    // that same buffer.
    Buffers().discInformation.fill(0);
    return Send(device, ReadDiscInformationCdb(length), buffer);
}

bool ReadTrackInformation(TSCSIDevice& device, uint8_t track) {
    auto& info = device.TrackInformation;
    info.fill(0);
    if (!Send(device, ReadTrackInformationCdb(track), info)) return false;
    // The conversion is done in place, only after a successful send. A failed one leaves the
    // zeroed or partly filled bytes as the drive left them.
    TrackInformationToHostOrder(info);
    return true;
}

bool ReserveTrack(TSCSIDevice& device, uint32_t size) {
    return Send(device, ReserveTrackCdb(size), Buffers().parameter);
}

bool SendOPCInformation(TSCSIDevice& device) { return SendNoData(device, SendOPCInformationCdb()); }

bool ModeSelect10(TSCSIDevice& device, std::span<const uint8_t> data, uint8_t length) {
    auto& page = Buffers().modePage;
    // Refused before anything is sent. The length is at most 255, so the 512-byte mode page buffer
    // always holds the copied bytes.
    if (length > data.size()) return false;
    std::copy_n(data.begin(), length, page.begin());
    return Send(device, ModeSelect10Cdb(length), page);
}

bool ModeSense10(TSCSIDevice& device, uint8_t page, std::span<uint8_t> dest, bool defaultValues, uint16_t length) {
    std::fill(dest.begin(), dest.end(), uint8_t{0});
    auto& buffer = Buffers().modePage;
    // A drive may send less than asked: what it did not send must not be the
    // previous command's page.
    buffer.fill(0);
    if (!Send(device, ModeSense10Cdb(page, defaultValues, length), buffer)) return false;
    // The copy is bounded by both the requested length and `dest`. For example, 512 requested into
    // a 60-byte dest copies 60 bytes. A dest longer than `length` keeps zeros past it from the
    // first fill.
    std::copy_n(buffer.begin(), std::min<std::size_t>(length, dest.size()), dest.begin());
    return true;
}

bool CloseTrackSession(TSCSIDevice& device, bool immediate, bool closeTrack) {
    return SendNoData(device, CloseTrackSessionCdb(immediate, closeTrack));
}

bool CloseTrackNumber(TSCSIDevice& device, uint16_t track) { return SendNoData(device, CloseTrackNumberCdb(track)); }

bool ReadBufferCapacity(TSCSIDevice& device, uint32_t& length, uint32_t& free) {
    auto& buffer = Buffers().parameter;
    // Only the bytes the decoder reads are cleared.
    std::fill_n(buffer.begin(), kBufferCapacityLength, uint8_t{0});
    const bool sent = Send(device, ReadBufferCapacityCdb(), buffer);
    // The decoder runs only on a sent answer, so a failed send and an undecodable answer take the
    // same path below.
    const auto decoded = sent ? DecodeBufferCapacity(std::span(buffer).first(kBufferCapacityLength)) : std::nullopt;
    if (!decoded) {
        // The free size is zeroed but DeviceBufferSize keeps its old value, and the outputs are
        // left untouched.
        device.DeviceFreeBufferSize = 0;
        return false;
    }
    length = decoded->length;
    free = decoded->free;
    device.DeviceBufferSize = decoded->length;
    // Drives that do not report the blank length send all ones.
    device.DeviceFreeBufferSize = decoded->free == 0xFFFFFFFFu ? decoded->length : decoded->free;
    return true;
}

bool Blank(TSCSIDevice& device, uint8_t blankingType) {
    return Send(device, BlankCdb(blankingType), {}, Pending::Counts);
}

bool SetStreaming(TSCSIDevice& device, std::span<uint8_t> descriptor, uint16_t length) {
    return Send(device, SetStreamingCdb(length), descriptor);
}

bool SetCDSpeed(TSCSIDevice& device, uint16_t readFactor, uint16_t writeFactor) {
    return SendNoData(device, SetCDSpeedCdb(readFactor, writeFactor));
}

bool SendDVDStructure(TSCSIDevice& device, uint8_t format, std::span<uint8_t> data, uint16_t length) {
    return Send(device, SendDVDStructureCdb(format, length), data);
}

bool SendTimeStamp(TSCSIDevice& device, const std::tm& dateTime) {
    auto& list = Buffers().parameter;
    std::fill_n(list.begin(), kTimeStampLength, uint8_t{0});
    // Bytes 0–1 hold the list length excluding themselves (22 − 2 = 20) in big-endian order. Bytes
    // 2–7 stay zero and the digits fill bytes 8–21.
    WriteBE16(list, 0, kTimeStampLength - 2);
    // "yyyymmddhhnnss", each part zero-padded.
    auto put = [&list](std::size_t at, int value, int width) {
        // Writes from the rightmost digit and drops any digits beyond `width`. The `+ 10` keeps
        // negative values to digits: −3 in width 2 gives '7', then 0 gives '0', so "07".
        for (int i = width - 1; i >= 0; --i, value /= 10)
            list[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>('0' + (value % 10 + 10) % 10);
    };
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
    put(8, dateTime.tm_year + 1900, 4);
    put(12, dateTime.tm_mon + 1, 2);
    put(14, dateTime.tm_mday, 2);
    put(16, dateTime.tm_hour, 2);
    put(18, dateTime.tm_min, 2);
    put(20, dateTime.tm_sec, 2);
    return SendDVDStructure(device, kTimeStampFormat, std::span(list).first(kTimeStampLength), kTimeStampLength);
}

bool ReadDiscInfo(TSCSIDevice& device) {
    auto& info = Buffers().discInformation;
    info.fill(0);
    // The buffer's 56 bytes fit the one-byte allocation length.
    if (!ReadDiscInformation(device, info, static_cast<uint8_t>(info.size()))) return false;
    LengthFieldToHostOrder(info);
    return true;
}

}  // namespace tavrin::drive
