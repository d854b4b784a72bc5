// The control interfaces of the OXDS media filters, shared by the player
// (OXCore) and the filters (OXDS): class identifiers, the ASF reader's
// control and callback interfaces, the post-processors' interfaces and the
// reader's statistics record. Slot order is the binary contract: never
// reorder, insert or overload methods.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <objidl.h>
#include <strmif.h>

struct IDebugLog;

namespace ox::oxds {

// Filters.
inline constexpr GUID CLSID_AsfReaderFilter = {
    0xA7A7B68C, 0x7987, 0x45B6, {0x88, 0xE1, 0x84, 0xD4, 0xDD, 0xCF, 0xF4, 0x59}};
inline constexpr GUID CLSID_VideoPostProcessor = {
    0x6D0E5CBA, 0x0DB3, 0x4393, {0x9F, 0xC7, 0xA0, 0xE5, 0x55, 0x7A, 0x4F, 0xC1}};
inline constexpr GUID CLSID_AudioPostProcessor = {
    0x100A7A2D, 0xDE1B, 0x41B9, {0xA8, 0x4F, 0xBE, 0x21, 0x3D, 0xB6, 0xB1, 0x16}};
// Media objects.
inline constexpr GUID CLSID_H264DecoderDMO = {
    0x1BF4CA2C, 0x1796, 0x477D, {0xAA, 0x93, 0xB6, 0x52, 0xA0, 0x43, 0xC8, 0x5E}};
inline constexpr GUID CLSID_AACDecoderDMO = {
    0x9E5621F7, 0x860A, 0x4C87, {0x8C, 0x76, 0x71, 0x6C, 0x89, 0xB7, 0xB8, 0xA4}};

inline constexpr GUID IID_IKvAsfReader = {
    0xD39111AF, 0xAB82, 0x492C, {0xBA, 0xF8, 0x4B, 0xB1, 0x4F, 0x5E, 0x24, 0x73}};
inline constexpr GUID IID_IAsfDemuxCallback = {
    0x2A07C912, 0xFC4C, 0x4A15, {0xB2, 0xDB, 0x5F, 0x20, 0x9A, 0x14, 0x90, 0x07}};
inline constexpr GUID IID_IVideoPostProcess = {
    0xD350F3EE, 0x4A9E, 0x43E3, {0x94, 0x29, 0x4F, 0xF4, 0x94, 0xD7, 0xE4, 0x06}};
inline constexpr GUID IID_IAudioPostProcess = {
    0x2AD7C695, 0x1B8C, 0x4539, {0x96, 0x4E, 0xD4, 0xAA, 0xE2, 0x68, 0xEC, 0x47}};

// Media subtypes of the box's streams.
inline constexpr GUID MEDIASUBTYPE_h264 = {
    0x34363268, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_BoxAac = {
    0x0000706D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr WORD kWaveFormatBoxAac = 0x706D;

// Reader status codes (IKvAsfReaderCallback::OnReaderStatus).
inline constexpr HRESULT kReaderNewHeader = static_cast<HRESULT>(0x93300001);
inline constexpr HRESULT kReaderStopped = static_cast<HRESULT>(0x93300002);
inline constexpr HRESULT kReaderStarted = static_cast<HRESULT>(0x93300003);
inline constexpr HRESULT kReaderSourceEnded = static_cast<HRESULT>(0x93300005);
// The stream ends: its media objects are refused (no sample can take the
// size the stream gives them) and no sample was delivered for as long as
// CAsfReaderFilter's wait. kReaderObjectsRefused: nothing was delivered
// since the reader started; kReaderObjectsRefusedLater: samples were, and
// then stopped.
inline constexpr HRESULT kReaderObjectsRefused = static_cast<HRESULT>(0x93300006);
inline constexpr HRESULT kReaderObjectsRefusedLater = static_cast<HRESULT>(0x93300007);

// Filled by IKvAsfReader::GetStatistics; ten 32-bit fields.
struct ReaderStatistics {
  UINT32 keyFrameIntervalMs;
  UINT32 packetsDemuxed;
  UINT32 maxBitrate;
  UINT32 frameRate100;
  UINT32 bufferedMs;
  UINT32 videoBitrate;
  UINT32 audioBitrate;
  UINT32 reserved;
  UINT32 positionMsLow;
  UINT32 positionMsHigh;
};
static_assert(sizeof(ReaderStatistics) == 40);

// A position request: completed with S_OK once playback has passed its time,
// with E_ABORT when the reader is flushed or stopped.
struct IPositionRequest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Complete(HRESULT result) = 0;
};

// Implemented by the host.
struct IKvAsfReaderCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnReaderStatus(HRESULT code) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnReaderSignal() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnReaderRequest(int type, int value) = 0;
};

struct IKvAsfReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(const wchar_t* name, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePins(BOOL* hasVideo, BOOL* hasAudio) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(ISequentialStream* source,
                                              IKvAsfReaderCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPacketSize(UINT32* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxBitrate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlushOnRun(BYTE flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush(BYTE begin) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatistics(ReaderStatistics* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBufferTarget(UINT32 ms) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFillReporting(BYTE enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogSink(IDebugLog* log) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRateParameters(double rate, int a, int b) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBufferingBypass(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE QueuePositionRequest(IPositionRequest* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(REFERENCE_TIME* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDumpFileName(const wchar_t* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableDump(int enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoFormat(BITMAPINFOHEADER* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAudioFormat(WAVEFORMATEX* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetKey(const BYTE* key, UINT32 length) = 0;
};

struct IVideoPostProcess : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(int value) = 0;
  // Frames per second x 100 (the value itself, not an HRESULT).
  virtual HRESULT STDMETHODCALLTYPE GetFrameRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRate(double rate, int targetCorrection,
                                            int targetCorrectionHigh) = 0;
  // Returns the time it stored.
  virtual REFERENCE_TIME STDMETHODCALLTYPE SetClockTime(REFERENCE_TIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncEvent(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  // Pictures handed to the renderer since the filter was made (the value
  // itself).
  virtual UINT32 STDMETHODCALLTYPE GetPicturesDelivered() = 0;
  // GetTickCount() when the first picture was handed on since the filter
  // last left the stopped state; 0 while there was none. It stays after the
  // filter stops, until it runs again.
  virtual DWORD STDMETHODCALLTYPE GetFirstPictureTick() = 0;
};

// Implemented by the host.
struct IAudioPostProcessCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnAudioTime(const WAVEFORMATEX* format, const BYTE* data,
                                                long length, long offsetMs) = 0;
};

struct IAudioPostProcess : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetRate(double rate, REFERENCE_TIME* timeShiftOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCallback(IAudioPostProcessCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClockTime(REFERENCE_TIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncEvent(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGain(int factor) = 0;
};

}  // namespace ox::oxds
